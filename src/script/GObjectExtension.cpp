// GObjectExtension: a UI object's display object (position, scale, rotation, alpha) and
// its scene object (components, transform parent, children) from the scripts.
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>

#include "binding/Binding.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/UIObject.h"
#include "script/SceneExtensions.h"

namespace GameHost {

namespace {

using engine::GameObject;
using engine::Transform;
using engine::ui::DisplayObject;
using engine::ui::UIObject;

// What a script reads from an absent UI object: zero for positions, but one for the scale, so that
// multiplying or dividing by it changes nothing.
const glm::vec2 vec2Zero(0.0f);
const glm::vec2 vec2One(1.0f);
const glm::vec3 vec3Zero(0.0f);

// Null for an absent UI object; the setters below test the result and then do nothing.
DisplayObject* Display(UIObject* o) { return o ? &o->displayObject() : nullptr; }

// Null for an absent UI object and also for a display object that has no scene object, so
// IsGameObjNull is true in both cases. The shared pointer keeps the object in memory while a
// caller works on it.
std::shared_ptr<GameObject> SceneObject(UIObject* o) { return o ? o->displayObject().gameObject() : nullptr; }

Transform* TransformOf(UIObject* o) { return o ? o->displayObject().transform() : nullptr; }

// A new component of that type; a type scripts may not add is a script error.
std::shared_ptr<engine::Component> Add(GameObject& go, binding::ComponentType type) {
  // Stays empty when there is no reason to report; a null component is then returned instead of
  // raising an error.
  std::string why;
  auto added = binding::AddComponent(go, type, &why);
  if (!added && !why.empty()) throw std::runtime_error(why);
  return added;
}

glm::vec3 Position(UIObject* o) { return o ? o->displayObject().position() : vec3Zero; }
glm::vec2 Scale(UIObject* o) { return o ? o->displayObject().scale() : vec2One; }

}  // namespace

// The lambdas take the UI object as a pointer and deal with null themselves: getters fall back to
// a default or null, and setters do nothing. A new method here should keep to that.
void BindGObjectExtension(lua_State* L) {
  auto cls = binding::Extend<UIObject>(L);
  cls.Method("GetDisplayObjPosition", [](UIObject* o) { return Position(o); })
      .Method("RawGetDisplayObjPosition",
              [](UIObject* o) {
                // The Raw getters return plain numbers in a tuple where their counterparts return
                // a vector. The position is read once, so the three numbers come from the same
                // reading.
                const glm::vec3 p = Position(o);
                return std::tuple(p.x, p.y, p.z);
              })
      .Method("SetDisplayObjPosition",
              [](UIObject* o, float x, float y, float z) {
                if (DisplayObject* d = Display(o)) d->SetPosition(x, y, z);
              })
      .Method("GetDisplayObjXY", [](UIObject* o) { return o ? glm::vec2(Position(o)) : vec2Zero; })
      .Method("RawGetDisplayObjXY",
              [](UIObject* o) {
                const glm::vec3 p = Position(o);
                return std::tuple(p.x, p.y);
              })
      .Method("SetDisplayObjXY",
              [](UIObject* o, float x, float y) {
                // This goes through the UI object's own SetXY, while SetDisplayObjPosition writes
                // to the display object and also takes z.
                if (o) o->SetXY(x, y);
              })
      .Method("GetDisplayObjScale", [](UIObject* o) { return Scale(o); })
      .Method("RawGetDisplayObjScale",
              [](UIObject* o) {
                const glm::vec2 s = Scale(o);
                return std::tuple(s.x, s.y);
              })
      .Method("SetDisplayObjScale",
              [](UIObject* o, float x, float y) {
                if (DisplayObject* d = Display(o)) d->SetScale(x, y);
              })
      .Method("SetDisplayObjRotation",
              [](UIObject* o, float degrees) {
                // A NaN or infinite angle is dropped, and the rotation stays as it was.
                if (DisplayObject* d = Display(o); d && std::isfinite(degrees)) d->SetRotation(degrees);
              })
      .Method("SetDisplayObjAlpha",
              [](UIObject* o, float alpha) {
                if (DisplayObject* d = Display(o)) d->SetAlpha(alpha);
              })
      .Method("IsGameObjNull", [](UIObject* o) { return SceneObject(o) == nullptr; })
      .Method("GetGameObjComponent",
              [](UIObject* o, binding::ComponentType type) -> std::shared_ptr<engine::Component> {
                auto go = SceneObject(o);
                return go ? binding::FindComponent(*go, type) : nullptr;
              })
      .Method("AddGameObjComponent",
              [](UIObject* o, binding::ComponentType type) -> std::shared_ptr<engine::Component> {
                auto go = SceneObject(o);
                return go ? Add(*go, type) : nullptr;
              })
      .Method("GetOrAddGameObjComponent",
              [](UIObject* o, binding::ComponentType type) -> std::shared_ptr<engine::Component> {
                // One pointer serves both the search and the adding, so both act on the same scene
                // object.
                auto go = SceneObject(o);
                if (!go) return nullptr;
                auto found = binding::FindComponent(*go, type);
                // Add runs only when the search finds nothing. A component of a type that scripts
                // may not add can therefore still be fetched if it is already there; the error
                // comes only when it is missing.
                return found ? found : Add(*go, type);
              })
      // A transform, or another UI object (its display object's transform; none for an
      // absent one, which detaches this one).
      .Method("SetTransformParent",
              [](UIObject* o, Transform* parent) {
                if (Transform* t = TransformOf(o)) t->SetParent(parent);
              },
              [](UIObject* o, UIObject* parent) {
                // A parent that exists but has no transform also passes null here, with the same
                // effect as an absent one.
                if (Transform* t = TransformOf(o)) t->SetParent(TransformOf(parent));
              })
      .Method("TransformFind",
              [](UIObject* o, const std::string& path) -> Transform* {
                Transform* t = TransformOf(o);
                return t ? t->Find(path) : nullptr;
              })
      .Method("TransformGetChild", [](UIObject* o, double index) -> Transform* {
        // The index counts from 0, unlike Lua arrays. With 3 children, 2 gives the last one, while
        // 3, -1 and 1.5 give null. The test is written as !(index >= 0) because comparisons with
        // NaN are false, so NaN is refused too.
        Transform* t = TransformOf(o);
        // Checked as a number first: a negative, fractional, NaN or huge index names no child.
        if (!t || !(index >= 0) || index >= static_cast<double>(t->childCount()) || index != std::floor(index))
          return nullptr;
        // Converting a negative or too large double to size_t is undefined, so this cast relies on
        // the check above, which leaves whole numbers from 0 to childCount - 1.
        return t->GetChild(static_cast<size_t>(index));
      });
}

}  // namespace GameHost

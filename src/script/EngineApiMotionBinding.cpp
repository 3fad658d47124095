/*
 * Gives scripts what they need to move and watch a character: input and time as static members,
 * the character controller and animator state as classes, and extra members on the existing scene
 * object, agent and animator classes. Most entries are small lambdas that hand the call straight
 * to the engine, so nothing is stored here. Values a script leaves out arrive as empty optionals
 * and get their defaults in the lambda. Class is given a script name and registers a type, while
 * Extend is given none and adds to the class of that type.
 */
#include "script/EngineApiMotionBinding.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <glm/glm.hpp>

#include "binding/Binding.h"
#include "engine/frame/Input.h"
#include "engine/frame/Time.h"
#include "engine/physics/CharacterController.h"
#include "engine/scene/Animator.h"
#include "engine/scene/AnimatorController.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/NavMeshAgent.h"

namespace GameHost {

namespace {
// EngineApi.Input has static members only.
struct InputApi {};
// Empty like InputApi: it gives the time class a C++ type of its own to be registered under, and
// no constructor is bound for it.
struct TimeApi {};
}  // namespace

void BindEngineApiMotion(lua_State* L) {
  using engine::Input;
  // Axis and key names pass to the engine unchanged. touchCount is a property, so a script reads
  // it without a call.
  binding::Class<InputApi>(L, "EngineApi.Input")
      .StaticFunction("GetAxisRaw", [](const std::string& axis) { return Input::GetAxisRaw(axis); })
      .StaticFunction("GetKey", [](const std::string& key) { return Input::GetKey(key); })
      .StaticFunction("GetKeyDown", [](const std::string& key) { return Input::GetKeyDown(key); })
      .StaticFunction("GetKeyUp", [](const std::string& key) { return Input::GetKeyUp(key); })
      .StaticProperty("touchCount", [] { return Input::touchCount(); });

  // Components of a scene object by class table: go:GetComponent(PlayerMoveCtrl).
  binding::Extend<engine::GameObject>(L)
      .Method("GetComponent",
              [](engine::GameObject& go, binding::ComponentType type) { return binding::FindComponent(go, type); })
      .Method("AddComponent", [](engine::GameObject& go, binding::ComponentType type) {
        // A null result has two outcomes. With a reason in `why` it becomes an exception carrying
        // that text; without one, the null pointer goes back to the script as the result.
        std::string why;
        auto added = binding::AddComponent(go, type, &why);
        if (!added && !why.empty()) throw std::runtime_error(why);
        return added;
      });

  using engine::Time;
  // The frame count is converted to double, the usual Lua number type, which holds whole numbers
  // exactly up to 2^53.
  binding::Class<TimeApi>(L, "EngineApi.Time")
      .StaticProperty("frameCount", [] { return static_cast<double>(Time::frameCount()); })
      .StaticProperty("deltaTime", [] { return Time::deltaTime(); })
      .StaticProperty("time", [] { return Time::time(); });

  // The four properties have getters only, so a script changes the capsule through SetCapsule and
  // moves the object through Move.
  binding::Class<engine::CharacterController, engine::Component>(L, "EngineApi.CharacterController")
      .AddableComponent()
      .Method("Move", [](engine::CharacterController& c, const glm::vec3& motion) { return c.Move(motion); })
      .Method("SetCapsule",
              [](engine::CharacterController& c, float radius, float height, std::optional<glm::vec3> center) {
                // An omitted center means the origin, not the center set before: SetCapsule(0.5,
                // 2) after a call with center (0, 1, 0) passes (0, 0, 0).
                c.SetCapsule(radius, height, center.value_or(glm::vec3(0)));
              })
      .Property("isGrounded", [](engine::CharacterController& c) { return c.isGrounded(); })
      .Property("collisionFlags", [](engine::CharacterController& c) { return c.collisionFlags(); })
      .Property("radius", [](engine::CharacterController& c) { return c.radius(); })
      .Property("height", [](engine::CharacterController& c) { return c.height(); });

  // The run speed of a PlayerMoveCtrl comes from the agent on its object.
  binding::Extend<engine::NavMeshAgent>(L).AddableComponent();

  binding::Class<engine::AnimatorController>(L, "EngineApi.RuntimeAnimatorController")
      .Property("name", [](engine::AnimatorController& c) { return c.GetName(); });

  binding::Class<engine::AnimatorStateInfo>(L, "EngineApi.AnimatorStateInfo")
      .Property("fullPath", [](engine::AnimatorStateInfo& s) { return s.fullPath; })
      .Property("shortName", [](engine::AnimatorStateInfo& s) { return s.shortName; })
      .Property("normalizedTime", [](engine::AnimatorStateInfo& s) { return s.normalizedTime; })
      .Property("length", [](engine::AnimatorStateInfo& s) { return s.length; })
      .Property("loop", [](engine::AnimatorStateInfo& s) { return s.loop; })
      .Method("IsName", [](engine::AnimatorStateInfo& s, const std::string& name) { return s.IsName(name); });

  // speed and runtimeAnimatorController can be both read and written. The controller's getter
  // casts const away because the class above is registered for the non-const type.
  binding::Extend<engine::Animator>(L)
      .AddableComponent()
      .Property("isInitialized", [](engine::Animator& a) { return a.isInitialized(); })
      .Property("speed", [](engine::Animator& a) { return a.speed; }, [](engine::Animator& a, float s) { a.speed = s; })
      .Property("runtimeAnimatorController",
                [](engine::Animator& a) { return std::const_pointer_cast<engine::AnimatorController>(a.controller()); },
                [](engine::Animator& a, std::shared_ptr<engine::AnimatorController> c) { a.SetController(std::move(c)); })
      .Method("GetCurrentAnimatorStateInfo",
              [](engine::Animator& a, int layer) {
                // The state is copied into an object of its own that the script shares ownership
                // of. A script that keeps it goes on seeing the values of this call and must ask
                // again to follow the animation.
                return std::make_shared<engine::AnimatorStateInfo>(a.GetCurrentAnimatorStateInfo(layer));
              })
      .Method("Play", [](engine::Animator& a, const std::string& state, std::optional<int> layer,
                         std::optional<float> normalizedTime) {
        // Play("Run") alone becomes Play("Run", 0, 0.0f): layer 0, from normalized time 0.
        a.Play(state, layer.value_or(0), normalizedTime.value_or(0.0f));
      });
}

}  // namespace GameHost

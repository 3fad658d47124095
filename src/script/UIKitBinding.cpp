/*
 * Registers the UI classes for scripts and connects Lua functions to UI events. A script reads an
 * event property such as onClick from a UIObject, gets that object's listener and adds a function
 * to it; the function is wrapped in a LuaListener, which the engine invokes with the event's
 * context. Listeners and controllers reach scripts as pointers that share ownership of the UI
 * object they belong to. Removal finds a wrapper again by comparing the Lua values it holds, since
 * scripts never see the wrapper itself.
 */
#include "script/UIKitBinding.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "binding/Binding.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/ui/UIObject.h"
#include "engine/ui/UIEvents.h"
#include "engine/ui/UIPackage.h"
#include "script/SceneExtensions.h"

namespace GameHost {

namespace {

using engine::ui::Controller;
using engine::ui::EventContext;
using engine::ui::EventListener;
using engine::ui::EventType;
using engine::ui::InputEvent;
using engine::ui::UIObject;
using engine::ui::UIPackage;
using engine::ui::UIRoot;

// A child or controller shared with the object that owns it.
std::shared_ptr<UIObject> Shared(UIObject* object) { return object ? object->shared_from_this() : nullptr; }

// A script function (with its `self`, when one was given) listening to an event.
class LuaListener : public engine::ui::EventCallback {
 public:
  // The function and self arrive as stack positions, valid only during the script's call, so both
  // are turned into references that outlast it. The event type serves only to name the function
  // for error messages. A nil self is stored like an omitted one.
  LuaListener(binding::LuaValue fn, std::optional<binding::LuaValue> self, EventType type)
      : fn_(binding::LuaFunction::FromStack(fn.L, fn.index, std::string(engine::ui::EventTypeName(type)) + " listener")),
        self_(self && !self->IsNil() ? self->Ref() : binding::LuaRef()) {}

  // An error is logged with its traceback and stays inside this call.
  void Invoke(const std::shared_ptr<EventContext>& context) override {
    // With a self the call is fn(self, context), as for a method; without one it is fn(context).
    if (self_) fn_.PCall(self_, context);
    else fn_.PCall(context);
  }

  // Same function and same self (both compared as raw values).
  bool Matches(const binding::LuaValue& fn, const std::optional<binding::LuaValue>& self) const {
    lua_State* L = fn.L;
    // Without a state there is no function to push and compare.
    if (!fn_.State()) return false;
    fn_.Push(L);
    // The stored function was just pushed and sits at -1, so fn.index must be an absolute index: a
    // negative one would now point one slot off. The pop follows at once, so every return below
    // leaves the stack as it was.
    bool same = lua_rawequal(L, -1, fn.index);
    lua_pop(L, 1);
    const bool selfGiven = self && !self->IsNil();
    // A listener with a self and one without are different entries. After Add(f) and Add(f, obj),
    // Remove(f) takes away only the first.
    if (!same || selfGiven != !self_.Empty()) return false;
    if (!selfGiven) return true;
    self_.Push(L);
    same = lua_rawequal(L, -1, self->index);
    lua_pop(L, 1);
    return same;
  }

 private:
  binding::LuaFunction fn_;
  // Empty when the listener was added without a self or with nil; Invoke and Matches both branch
  // on that.
  binding::LuaRef self_;
};

using SelfArg = std::optional<binding::LuaValue>;

void RemoveLuaListener(EventListener& l, const binding::LuaValue& fn, const SelfArg& self) {
  l.RemoveIf([&](const engine::ui::EventCallback& c) {
    // Callbacks of other C++ types give null here and are kept, so a script can remove only
    // listeners that scripts added.
    auto* lua = dynamic_cast<const LuaListener*>(&c);
    return lua && lua->Matches(fn, self);
  });
}

// Add keeps one entry per function and self: adding it again moves it last.
void AddLuaListener(EventListener& l, const binding::LuaValue& fn, const SelfArg& self) {
  // The check comes before the removal, so a wrong argument leaves the list as it was.
  if (fn.Type() != LUA_TFUNCTION) throw std::runtime_error("UIKit.EventListener: a listener must be a function");
  RemoveLuaListener(l, fn, self);
  l.Add(std::make_shared<LuaListener>(fn, self, l.type()));
}

// Input events and contexts have getters but no setters; the one change a script can make to a
// context is StopPropagation. Add and Remove are free functions whose first parameter is the
// listener, so in onClick:Add(fn, obj) the object obj arrives as the last parameter, self.
void BindEvents(lua_State* L) {
  binding::Class<InputEvent>(L, "UIKit.InputEvent")
      .Property("x", [](InputEvent& e) { return e.x; })
      .Property("y", [](InputEvent& e) { return e.y; })
      .Property("touchId", [](InputEvent& e) { return e.touchId; })
      .Property("position", [](InputEvent& e) { return glm::vec2(e.x, e.y); });
  binding::Class<EventContext>(L, "UIKit.EventContext")
      .Property("type", [](EventContext& c) { return std::string(engine::ui::EventTypeName(c.type)); })
      .Property("sender", [](EventContext& c) { return c.sender; })
      .Property("initiator", [](EventContext& c) { return c.initiator; })
      .Property("inputEvent", [](EventContext& c) { return c.inputEvent; })
      .Property("isPropagationStopped", [](EventContext& c) { return c.propagationStopped; })
      .Method("StopPropagation", [](EventContext& c) { c.StopPropagation(); });
  binding::Class<EventListener>(L, "UIKit.EventListener")
      .Property("isEmpty", [](EventListener& l) { return l.isEmpty(); })
      .Method("Add", &AddLuaListener)
      .Method("Remove", &RemoveLuaListener)
      .Method("Set",
              [](EventListener& l, const binding::LuaValue& fn, const SelfArg& self) {
                // The list is emptied first, so Set(nil) just clears it. A value that is neither
                // nil nor a function also leaves it empty, and then raises the error from
                // AddLuaListener.
                l.Clear();
                if (!fn.IsNil()) AddLuaListener(l, fn, self);
              })
      .Method("Clear", [](EventListener& l) { l.Clear(); });
}

// The listener of one event kind, shared with its object.
template <EventType Type>
std::shared_ptr<EventListener> ListenerOf(UIObject& o) {
  // The pointer addresses the listener inside the object but shares the object's ownership count.
  // A script that keeps only the listener thus keeps the whole object alive, and the address stays
  // valid.
  return std::shared_ptr<EventListener>(o.shared_from_this(), &o.listener(Type));
}

}  // namespace

void BindUIKit(lua_State* L) {
  BindEvents(L);
  binding::Class<Controller>(L, "UIKit.Controller")
      .Property("name", [](Controller& c) { return c.name(); })
      .Property("pageCount", [](Controller& c) { return static_cast<int>(c.pages().size()); })
      .Property("selectedIndex", [](Controller& c) { return c.selectedIndex(); },
                [](Controller& c, int index) { c.SetSelectedIndex(index); });

  // The properties x, y, width and height are read-only here; scripts change them in pairs through
  // SetXY and SetSize. GetChild passes the engine's raw pointer through Shared, so the script's
  // reference takes part in owning the child and a name that is not found gives a null result.
  binding::Class<UIObject>(L, "UIKit.UIObject")
      .Property("name", [](UIObject& o) { return o.name(); }, [](UIObject& o, const std::string& n) { o.SetName(n); })
      .Property("text", [](UIObject& o) { return o.text(); }, [](UIObject& o, const std::string& t) { o.SetText(t); })
      .Property("title", [](UIObject& o) { return o.title(); }, [](UIObject& o, const std::string& t) { o.SetTitle(t); })
      .Property("visible", [](UIObject& o) { return o.visible(); }, [](UIObject& o, bool v) { o.SetVisible(v); })
      .Property("value", [](UIObject& o) { return o.value(); }, [](UIObject& o, double v) { o.SetValue(v); })
      .Property("max", [](UIObject& o) { return o.max(); }, [](UIObject& o, double v) { o.SetMax(v); })
      .Property("x", [](UIObject& o) { return o.x(); })
      .Property("y", [](UIObject& o) { return o.y(); })
      .Property("width", [](UIObject& o) { return o.width(); })
      .Property("height", [](UIObject& o) { return o.height(); })
      .Method("SetXY", [](UIObject& o, float x, float y) { o.SetXY(x, y); })
      .Method("SetSize", [](UIObject& o, float w, float h) { o.SetSize(w, h); })
      .Method("GetChild", [](UIObject& o, const std::string& name) { return Shared(o.GetChild(name)); })
      .Method("GetController",
              [](UIObject& o, const std::string& name) -> std::shared_ptr<Controller> {
                Controller* c = o.GetController(name);
                // This shares ownership of the object, as ListenerOf does. The null case is
                // separate because a pointer built from the owner and a null controller would
                // still hold the object alive while addressing nothing.
                return c ? std::shared_ptr<Controller>(o.shared_from_this(), c) : nullptr;
              })
      .Method("Click", [](UIObject& o) { return o.Click(); })
      .Property("onClick", &ListenerOf<EventType::Click>)
      .Property("onTouchBegin", &ListenerOf<EventType::TouchBegin>)
      .Property("onTouchMove", &ListenerOf<EventType::TouchMove>)
      .Property("onTouchEnd", &ListenerOf<EventType::TouchEnd>);

  binding::Class<UIPackage>(L, "UIKit.UIPackage")
      .StaticFunction("CreateObject",
                      [](const std::string& package, const std::string& component) {
                        // A failed creation is no script error: it logs a warning and returns the
                        // null result, so the script has to test for it. The package is looked up
                        // by name only then, to tell a missing component from a missing package.
                        auto object = UIPackage::CreateObject(package, component);
                        // A nil result says why: most often the package was never added.
                        if (!object)
                          engine::Log::Warning(
                              UIPackage::GetByName(package)
                                  ? engine::Format("UIPackage.CreateObject: the UI package {0} has no component {1}",
                                                   package, component)
                                  : engine::Format("UIPackage.CreateObject: the UI package {0} is not added "
                                                   "(GameHost.UIPackageHelper.AddPackage(\"{0}\") comes first)",
                                                   package));
                        return object;
                      })
      .StaticFunction("HasPackage", [](const std::string& name) { return UIPackage::GetByName(name) != nullptr; });

  // Every entry is static, so scripts use the root through the class and need no instance of it.
  binding::Class<UIRoot>(L, "UIKit.UIRoot")
      .StaticProperty("width", [] { return UIRoot::width(); })
      .StaticProperty("height", [] { return UIRoot::height(); })
      .StaticFunction("AddChild", [](const std::shared_ptr<UIObject>& o) { UIRoot::AddChild(o); })
      .StaticFunction("RemoveChild", [](const std::shared_ptr<UIObject>& o) { UIRoot::RemoveChild(o.get()); });

  // This comes last because it adds methods to UIKit.UIObject, which has to be bound already.
  BindGObjectExtension(L);
}

}  // namespace GameHost

#include "script/UIKitBinding.h"

#include <memory>
#include <string>

#include "binding/Binding.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/ui/UIObject.h"
#include "engine/ui/UIPackage.h"

namespace GameHost {

namespace {

using engine::ui::Controller;
using engine::ui::UIObject;
using engine::ui::UIPackage;
using engine::ui::UIRoot;

// A child or controller shared with the object that owns it.
std::shared_ptr<UIObject> Shared(UIObject* object) { return object ? object->shared_from_this() : nullptr; }

}  // namespace

void BindUIKit(lua_State* L) {
  binding::Class<Controller>(L, "UIKit.Controller")
      .Property("name", [](Controller& c) { return c.name(); })
      .Property("pageCount", [](Controller& c) { return static_cast<int>(c.pages().size()); })
      .Property("selectedIndex", [](Controller& c) { return c.selectedIndex(); },
                [](Controller& c, int index) { c.SetSelectedIndex(index); });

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
                return c ? std::shared_ptr<Controller>(o.shared_from_this(), c) : nullptr;
              })
      .Method("Click", [](UIObject& o) { return o.Click(); });

  binding::Class<UIPackage>(L, "UIKit.UIPackage")
      .StaticFunction("CreateObject",
                      [](const std::string& package, const std::string& component) {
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

  binding::Class<UIRoot>(L, "UIKit.UIRoot")
      .StaticProperty("width", [] { return UIRoot::width(); })
      .StaticProperty("height", [] { return UIRoot::height(); })
      .StaticFunction("AddChild", [](const std::shared_ptr<UIObject>& o) { UIRoot::AddChild(o); })
      .StaticFunction("RemoveChild", [](const std::shared_ptr<UIObject>& o) { UIRoot::RemoveChild(o.get()); });
}

}  // namespace GameHost

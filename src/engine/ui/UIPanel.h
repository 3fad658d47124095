#pragma once
// A UI panel: the component on a scene object that shows one component of a UI package.
// Its root UI object is created from the package when first asked for, named after the
// scene object and placed on the UI root; it leaves the root with the component.
#include <memory>
#include <string>

#include "engine/scene/Component.h"
#include "engine/ui/UIObject.h"

namespace engine::ui {

class UIPanel : public Component {
 public:
  UIPanel(std::string packageName, std::string componentName)
      : packageName_(std::move(packageName)), componentName_(std::move(componentName)) {}
  const std::string& packageName() const { return packageName_; }
  const std::string& componentName() const { return componentName_; }
  // The root UI object; nullptr while the package or its component is missing.
  UIObject* ui();
  void OnDestroy() override;

 private:
  std::string packageName_, componentName_;
  std::shared_ptr<UIObject> root_;
};

}  // namespace engine::ui

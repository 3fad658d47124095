/*
 * Creates the root object lazily: a failed ui() call leaves root_ empty, so the next call tries
 * again.
 */
#include "engine/ui/UIPanel.h"

#include "engine/ui/UIPackage.h"

namespace engine::ui {

UIObject* UIPanel::ui() {
  if (!root_) {
    root_ = UIPackage::CreateObject(packageName_, componentName_);
    if (!root_) return nullptr;
    root_->SetName(GetName());
    UIRoot::AddChild(root_);
  }
  return root_.get();
}

void UIPanel::OnDestroy() {
  if (root_) UIRoot::RemoveChild(root_.get());
  root_.reset();
}

}  // namespace engine::ui

#pragma once
// An asset handed to a UI package item (an atlas texture, a sound, skeleton animation
// data). The headless engine keeps it as typed bytes.
#include <string>

#include "engine/scene/Object.h"

namespace engine::ui {

class UIAsset : public Object {
 public:
  UIAsset(std::string name, std::string kind, std::string bytes)
      : Object(std::move(name)), kind_(std::move(kind)), bytes_(std::move(bytes)) {}
  const char* TypeName() const override { return "UIAsset"; }
  const std::string& kind() const { return kind_; }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string kind_, bytes_;
};

}  // namespace engine::ui

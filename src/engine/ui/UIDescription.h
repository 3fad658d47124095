#pragma once
// The description of a UI package: its items (components with their children and
// controllers, atlases, sounds, skeleton animations) as plain data, and its byte form.
//
// Byte form (all integers little-endian; a text is a u16 length and that many UTF-8 bytes):
//   "GHUI" u8 version (1)
//   text package name
//   u16 item count, then per item:
//     u8 item kind (0 component, 1 atlas, 2 sound, 3 skeleton, 4 other), text item name
//     a component continues with:
//       f32 width, f32 height
//       u16 controller count; per controller: text name, u16 page count, text per page
//       u16 child count; per child:
//         u8 object kind (ObjectKind), text name, f32 x, y, width, height,
//         u8 flags (bit 0 visible, the others 0), text text (text, title), f64 value, f64 max,
//         text src (the item a loader or image shows), u16 group (index of an earlier
//         child of kind group, 0xFFFF none), text gear controller (empty none),
//         u16 gear page count, u16 per page
// Nothing may follow the last item. The reader checks every count and index against
// the bytes left and throws DescriptionError on the first fault.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ui/UIObject.h"

namespace engine::ui {

class DescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ItemKind : uint8_t { Component, Atlas, Sound, Skeleton, Misc };
inline constexpr int kItemKindCount = 5;
// "component", "atlas", "sound", "skeleton", "misc".
const char* ItemKindName(ItemKind kind);

inline constexpr uint16_t kNoGroup = 0xFFFF;

struct ObjectDesc {
  ObjectKind kind = ObjectKind::Text;
  std::string name;
  float x = 0, y = 0, width = 0, height = 0;
  bool visible = true;
  std::string text;
  double value = 0, max = 100;
  std::string src;
  uint16_t group = kNoGroup;
  std::string gearController;
  std::vector<uint16_t> gearPages;
};

struct ControllerDesc {
  std::string name;
  std::vector<std::string> pages;
};

struct ComponentDesc {
  float width = 0, height = 0;
  std::vector<ControllerDesc> controllers;
  std::vector<ObjectDesc> children;
};

struct ItemDesc {
  ItemKind kind = ItemKind::Component;
  std::string name;
  ComponentDesc component;  // components only
};

struct PackageDesc {
  std::string name;
  std::vector<ItemDesc> items;
};

PackageDesc ReadPackageDescription(std::string_view bytes);
// Throws DescriptionError when a text or count does not fit its field.
std::string WritePackageDescription(const PackageDesc& desc);

}  // namespace engine::ui

#pragma once
// The readable source of a UI package, compiled to its description bytes (the content
// packer calls CompileUIPackageSource for every "*.uipkg.json" it meets). The source is
// a JSON object:
//   {
//     "name": "HotUpdate",
//     "items": [ {"kind": "atlas", "name": "atlas0"}, {"kind": "sound", "name": "click"} ],
//     "components": [ {
//       "name": "HotUpdateUI", "width": 640, "height": 1136,
//       "controllers": [ {"name": "type", "pages": ["start", "apk", "fail"]} ],
//       "children": [
//         {"type": "image", "name": "bg", "x": 0, "y": 0, "width": 640, "height": 1136, "src": "atlas0"},
//         {"type": "group", "name": "Panel_Message", "visible": false},
//         {"type": "button", "name": "Button_OK", "title": "OK", "group": "Panel_Message"},
//         {"type": "progress", "name": "ProgressBar_Update", "value": 0, "max": 100,
//          "showOn": {"controller": "type", "pages": [1]}} ] } ]
//   }
// Child types: component, group, text, richtext, button, progress, loader, image.
// Child members (all optional but "type" and "name"): x, y, width, height, visible
// (default true), text (or title), value, max (default 100), src (an item of this
// package), group (the name of an earlier group child), showOn.
#include <string>
#include <string_view>

#include "engine/ui/UIDescription.h"

namespace engine::ui {

// Throws DescriptionError naming the faulty member.
PackageDesc ParseUIPackageSource(std::string_view json);
std::string CompileUIPackageSource(std::string_view json);

}  // namespace engine::ui

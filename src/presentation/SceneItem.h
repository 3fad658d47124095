#pragma once
// One interactive item of a map as the scene-editing tool records it, and the file of
// them ("<map>_interactive.json"): the line "[", one compact object per line with the
// keys id, name, posX, posY in this order and "," after every one but the last, then
// the line "]".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace GameHost {

struct SceneItem {
  int32_t id = 0;  // 1-based
  std::string name;
  int32_t posX = 0;
  int32_t posY = 0;

  bool operator==(const SceneItem&) const = default;

  // The item as one compact JSON object.
  std::string ToJson() const;
  // The whole file.
  static std::string ListToJson(const std::vector<SceneItem>& items);
  // Reads a file of items (any JSON layout): an array of objects, each with an integer
  // "id" and "posX"/"posY" in the 32-bit range and a string "name"; other keys are
  // ignored. Throws std::invalid_argument naming the first fault.
  static std::vector<SceneItem> ParseList(std::string_view text);
};

}  // namespace GameHost

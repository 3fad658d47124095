// The scene-editing tool's item files: arbitrary bytes are either read as items or
// refused with std::invalid_argument, never a crash; what is read writes back to a file
// that reads as the same items.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "presentation/SceneItem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using GameHost::SceneItem;
  try {
    const auto items = SceneItem::ParseList(std::string_view(reinterpret_cast<const char*>(data), size));
    if (SceneItem::ParseList(SceneItem::ListToJson(items)) != items) std::abort();
  } catch (const std::invalid_argument&) {
  }
  return 0;
}

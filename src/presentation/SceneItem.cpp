/*
 * Converts scene items to and from JSON text. Writing goes item by item through ToJson, with the
 * line layout added by ListToJson. Reading parses the whole text first, then checks each entry in
 * turn, so one bad entry throws and no partial list is returned.
 */
#include "presentation/SceneItem.h"

#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/base/Format.h"

namespace GameHost {

namespace {

int32_t Int32(const nlohmann::json& item, const char* key, size_t index) {
  auto it = item.find(key);
  // Accepts signed and unsigned integers alike, but 3.0 is refused because it parses as a
  // floating-point number.
  if (it == item.end() || !it->is_number_integer())
    throw std::invalid_argument(engine::Format("scene item {0}: \"{1}\" must be a whole number", index, key));
  // Values above the int64 maximum are pinned to it. Converted directly, 18446744073709551615
  // would wrap to -1 and pass the range check below.
  const int64_t v = it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())
                        ? std::numeric_limits<int64_t>::max()
                        : it->get<int64_t>();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw std::invalid_argument(engine::Format("scene item {0}: \"{1}\" is out of the 32-bit range", index, key));
  return static_cast<int32_t>(v);
}

}  // namespace

std::string SceneItem::ToJson() const {
  // ordered_json keeps the keys in the order they are written.
  return nlohmann::ordered_json{{"id", id}, {"name", name}, {"posX", posX}, {"posY", posY}}.dump();
}

std::string SceneItem::ListToJson(const std::vector<SceneItem>& items) {
  // An empty list gives "[" and "]" on two lines, which ParseList reads back as no items.
  std::string out = "[\n";
  for (size_t i = 0; i < items.size(); ++i) {
    out += items[i].ToJson();
    if (i + 1 < items.size()) out += ",";
    out += "\n";
  }
  out += "]\n";
  return out;
}

std::vector<SceneItem> SceneItem::ParseList(std::string_view text) {
  // The false argument turns off the library's own exceptions, so bad syntax arrives as a
  // discarded value and is reported as invalid_argument.
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) throw std::invalid_argument("scene items: not valid JSON");
  if (!doc.is_array()) throw std::invalid_argument("scene items: the file must hold an array");
  std::vector<SceneItem> items;
  items.reserve(doc.size());
  for (size_t i = 0; i < doc.size(); ++i) {
    const auto& entry = doc[i];
    if (!entry.is_object()) throw std::invalid_argument(engine::Format("scene item {0}: must be an object", i));
    auto name = entry.find("name");
    if (name == entry.end() || !name->is_string())
      throw std::invalid_argument(engine::Format("scene item {0}: \"name\" must be a string", i));
    items.push_back({Int32(entry, "id", i), name->get<std::string>(), Int32(entry, "posX", i), Int32(entry, "posY", i)});
  }
  return items;
}

}  // namespace GameHost

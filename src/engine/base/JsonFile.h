#pragma once
// Reads a JSON file that a user names (settings, device profile, replayed events). The
// file is parsed as it is read, never held whole in memory, and only up to `limit` bytes.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/base/RegularFile.h"

namespace engine {

// The parsed document. A missing or unreadable file, a folder, a file that is not regular
// or holds more than `limit` bytes, or text that is not JSON throws std::runtime_error
// "<what> <file>: <reason>" (what: "settings file", ...).
nlohmann::json ReadJsonFile(const std::filesystem::path& file, std::string_view what, size_t limit = kMaxFileBytes);
// The same, keeping the members of objects in the order the file lists them.
nlohmann::ordered_json ReadOrderedJsonFile(const std::filesystem::path& file, std::string_view what,
                                           size_t limit = kMaxFileBytes);
// A file holding one JSON array, handed over one element at a time (with its index), so
// that only one element is ever a document in memory. Throws as ReadJsonFile does, and
// "<what> <file>: must hold a JSON array" for another top level; an exception from
// `each` ends the read and passes through.
void ReadJsonArrayFile(const std::filesystem::path& file, std::string_view what, size_t limit,
                       const std::function<void(nlohmann::json element, size_t index)>& each);

}  // namespace engine

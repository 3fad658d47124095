#pragma once
// Reads a JSON file that a user names (settings, device profile, replayed events).
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

namespace engine {

// The parsed document. A missing or unreadable file, a folder, or text that is not JSON
// throws std::runtime_error "<what> <file>: <reason>" (what: "settings file", ...).
nlohmann::json ReadJsonFile(const std::filesystem::path& file, std::string_view what);
// The same, keeping the members of objects in the order the file lists them.
nlohmann::ordered_json ReadOrderedJsonFile(const std::filesystem::path& file, std::string_view what);

}  // namespace engine

#pragma once
// Build settings of the installed application (DIR/settings.json), read once at start.
// A missing file or key means the default the caller passes. Keys, tokens and
// passwords live here, never as literals in code.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace engine {

class Settings {
 public:
  // Reads the file; throws std::runtime_error with a one-line reason when it exists
  // but cannot be read, is larger than kFileMaxBytes, is not a JSON object, or gives a numeric setting a value
  // outside its range. A missing file leaves the defaults.
  static void Load(const std::filesystem::path& file);
  // The settings file is read before any setting is known: its size limit is fixed.
  static constexpr size_t kFileMaxBytes = size_t{1} << 20;
  // Replaces all settings (tests, tools).
  static void Set(nlohmann::json values);
  static void SetValue(std::string_view key, nlohmann::json value);
  static void Clear();

  static bool Has(std::string_view key);
  static std::string GetString(std::string_view key, std::string_view fallback);
  static int64_t GetInt(std::string_view key, int64_t fallback);
  static double GetNumber(std::string_view key, double fallback);
  // A numeric setting of the table in Settings.cpp, its default there when unset.
  static int64_t GetInt(std::string_view key);
  static double GetNumber(std::string_view key);
  static bool GetBool(std::string_view key, bool fallback);
  // Changes with every Set or SetValue: readers that derive values from several
  // settings keep them until it moves.
  static uint64_t Generation();
};

}  // namespace engine

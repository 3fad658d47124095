#pragma once
// The facts of the emulated device, from a JSON object file (gamehost --device FILE):
//   "autoRotation":  the system auto-rotate setting (true/false or 1/0); absent: the
//                    setting does not exist on the device
//   "wifiStrength", "batteryLevel", "freeDiskSpace", "networkType", ...: read by the
//                    device bridge; any other key is kept for later readers.
// Empty (no facts) until loaded.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace engine {

class DeviceProfile {
 public:
  // Throws std::runtime_error with a one-line reason when the file cannot be read, is
  // larger than the setting "deviceFileMaxBytes", is not a JSON object, or gives a fact
  // above a value of the wrong kind or out of its range (the table in DeviceProfile.cpp).
  static void Load(const std::filesystem::path& file);
  static void Set(nlohmann::json values);  // a non-object clears
  static void SetValue(std::string_view key, nlohmann::json value);
  static void Clear();

  static bool Has(std::string_view key);
  static nlohmann::json Get(std::string_view key);  // null when absent
  static std::string GetString(std::string_view key, std::string_view fallback);
  static double GetNumber(std::string_view key, double fallback);
  // A bool or a number (non-zero is true); nullopt when absent or of another kind.
  static std::optional<int> GetIntOrBool(std::string_view key);
};

}  // namespace engine

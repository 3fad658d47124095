#include "engine/platform/DeviceProfile.h"

#include <mutex>
#include <stdexcept>

#include "engine/base/JsonFile.h"

namespace engine {

namespace {
std::mutex g_mutex;
nlohmann::json g_values = nlohmann::json::object();
}  // namespace

void DeviceProfile::Load(const std::filesystem::path& file) {
  nlohmann::json parsed = ReadJsonFile(file, "device profile");
  if (!parsed.is_object()) throw std::runtime_error("device profile " + file.string() + " is not a JSON object");
  Set(std::move(parsed));
}

void DeviceProfile::Set(nlohmann::json values) {
  std::lock_guard lock(g_mutex);
  g_values = values.is_object() ? std::move(values) : nlohmann::json::object();
}

void DeviceProfile::SetValue(std::string_view key, nlohmann::json value) {
  std::lock_guard lock(g_mutex);
  g_values[std::string(key)] = std::move(value);
}

void DeviceProfile::Clear() { Set(nlohmann::json::object()); }

bool DeviceProfile::Has(std::string_view key) {
  std::lock_guard lock(g_mutex);
  return g_values.contains(std::string(key));
}

nlohmann::json DeviceProfile::Get(std::string_view key) {
  std::lock_guard lock(g_mutex);
  auto it = g_values.find(std::string(key));
  return it == g_values.end() ? nlohmann::json() : *it;
}

std::string DeviceProfile::GetString(std::string_view key, std::string_view fallback) {
  auto v = Get(key);
  return v.is_string() ? v.get<std::string>() : std::string(fallback);
}

double DeviceProfile::GetNumber(std::string_view key, double fallback) {
  auto v = Get(key);
  return v.is_number() ? v.get<double>() : fallback;
}

std::optional<int> DeviceProfile::GetIntOrBool(std::string_view key) {
  auto v = Get(key);
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer()) return static_cast<int>(v.get<int64_t>());
  if (v.is_number()) return static_cast<int>(v.get<double>());
  return std::nullopt;
}

}  // namespace engine

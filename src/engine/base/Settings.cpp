#include "engine/base/Settings.h"

#include <mutex>
#include <set>
#include <stdexcept>

#include "engine/base/Format.h"
#include "engine/base/JsonFile.h"
#include "engine/base/Log.h"

namespace engine {

namespace {
std::mutex g_mutex;
nlohmann::json& Values() {
  static nlohmann::json values = nlohmann::json::object();
  return values;
}
const nlohmann::json* Find(std::string_view key) {
  auto& values = Values();
  auto it = values.find(std::string(key));
  return it == values.end() ? nullptr : &*it;
}
// Keys already reported as mistyped: some settings are read every frame.
std::set<std::string, std::less<>>& Reported() {
  static std::set<std::string, std::less<>> reported;
  return reported;
}
// The value under `key` when it is of the wanted kind; a value of another kind is a
// mistake in the settings file, reported once and replaced by the default.
template <class IsKind>
const nlohmann::json* FindOfKind(std::string_view key, IsKind isKind, const char* kind) {
  const auto* v = Find(key);
  if (!v || isKind(*v)) return v;
  if (Reported().emplace(key).second)
    Log::Warning(Format("settings: \"{0}\" must be {1}; the default is used", key, kind));
  return nullptr;
}
}  // namespace

void Settings::Load(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return;
  nlohmann::json parsed = ReadJsonFile(file, "settings file");
  if (!parsed.is_object()) throw std::runtime_error("settings file " + file.string() + " is not a JSON object");
  Set(std::move(parsed));
}

void Settings::Set(nlohmann::json values) {
  std::lock_guard lock(g_mutex);
  Values() = values.is_object() ? std::move(values) : nlohmann::json::object();
  Reported().clear();
}

void Settings::SetValue(std::string_view key, nlohmann::json value) {
  std::lock_guard lock(g_mutex);
  Values()[std::string(key)] = std::move(value);
  Reported().erase(std::string(key));
}

void Settings::Clear() { Set(nlohmann::json::object()); }

bool Settings::Has(std::string_view key) {
  std::lock_guard lock(g_mutex);
  return Find(key) != nullptr;
}

std::string Settings::GetString(std::string_view key, std::string_view fallback) {
  std::lock_guard lock(g_mutex);
  const auto* v = FindOfKind(key, [](auto& j) { return j.is_string(); }, "a text");
  return v ? v->get<std::string>() : std::string(fallback);
}

int64_t Settings::GetInt(std::string_view key, int64_t fallback) {
  std::lock_guard lock(g_mutex);
  const auto* v = FindOfKind(key, [](auto& j) { return j.is_number_integer(); }, "a whole number");
  return v ? v->get<int64_t>() : fallback;
}

double Settings::GetNumber(std::string_view key, double fallback) {
  std::lock_guard lock(g_mutex);
  const auto* v = FindOfKind(key, [](auto& j) { return j.is_number(); }, "a number");
  return v ? v->get<double>() : fallback;
}

bool Settings::GetBool(std::string_view key, bool fallback) {
  std::lock_guard lock(g_mutex);
  const auto* v = FindOfKind(key, [](auto& j) { return j.is_boolean(); }, "true or false");
  return v ? v->get<bool>() : fallback;
}

}  // namespace engine

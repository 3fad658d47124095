/*
 * Holds the device facts as one JSON object for the process and hands out copies of single values.
 * Load checks the known facts before it stores anything, while Set and SetValue store without
 * checking against the table, so the typed getters test the kind again and fall back when it does
 * not fit. Readers and writers share the lock in TheFacts, which is released before a getter's
 * caller sees the value.
 */
#include "engine/platform/DeviceProfile.h"

#include <mutex>
#include <stdexcept>

#include "engine/base/JsonFile.h"
#include "engine/base/NumberRange.h"
#include "engine/base/Settings.h"
#include "engine/platform/Application.h"
#include "engine/base/ProcessState.h"

namespace engine {

namespace {
struct Facts {
  nlohmann::json values = nlohmann::json::object();
};
using LockedFacts = Locked<Facts>;
LockedFacts& TheFacts() { return ProcessState::Get<LockedFacts>(); }

// The facts the host reads and the values each takes; other keys are kept unchecked.
enum class FactKind { Number, Switch, NetworkType, Text };
struct Fact {
  std::string_view key;
  FactKind kind;
  NumberRange range;  // for numbers
};
constexpr Fact kFacts[] = {
    {"autoRotation", FactKind::Switch, {}},
    // A signal level (0 to 4), a percentage, or a strength in dBm.
    {"wifiStrength", FactKind::Number, {true, -127, 100}},
    {"batteryLevel", FactKind::Number, {false, 0, 100}},
    // MiB; the largest value is the one a phone without the Java side reports.
    {"freeDiskSpace", FactKind::Number, {true, 0, 9223372036854775807.0}},
    {"networkType", FactKind::NetworkType, {}},
    {"deviceUniqueIdentifier", FactKind::Text, {}},
};

// Why the fact's value is refused; empty when it is taken.
std::string Refused(const Fact& fact, const nlohmann::json& value) {
  const std::string key = "\"" + std::string(fact.key) + "\"";
  switch (fact.kind) {
    case FactKind::Number:
      // The kind is tested first, so OutOfRange sees only values of the right kind.
      if (!fact.range.IsOfKind(value)) return key + " must be " + fact.range.KindName();
      return fact.range.OutOfRange(fact.key, value);
    case FactKind::Switch:
      // 1.0 is refused here, since JSON parsing makes it a floating-point number.
      if (value.is_boolean() || (value.is_number_integer() && (value == 0 || value == 1))) return {};
      return key + " must be true, false, 1 or 0";
    case FactKind::NetworkType:
      // is_string has to come first, because reading a string from a value of another kind throws.
      if (value.is_string() && Application::ReachabilityNamed(value.get<std::string>())) return {};
      return key + " must be one of " + Application::kNetworkTypes;
    case FactKind::Text:
      return value.is_string() ? std::string() : key + " must be a text";
  }
  return {};
}
}  // namespace

void DeviceProfile::Load(const std::filesystem::path& file) {
  nlohmann::json parsed = ReadJsonFile(file, "device profile", static_cast<size_t>(Settings::GetInt("deviceFileMaxBytes")));
  if (!parsed.is_object()) throw std::runtime_error("device profile " + file.string() + " is not a JSON object");
  // A fact that is absent is no error. One refused value throws before Set, so the facts loaded
  // earlier stay in force.
  for (const Fact& fact : kFacts) {
    auto it = parsed.find(std::string(fact.key));
    if (it == parsed.end()) continue;
    if (std::string why = Refused(fact, *it); !why.empty())
      throw std::runtime_error("device profile " + file.string() + ": " + why);
  }
  Set(std::move(parsed));
}

void DeviceProfile::Set(nlohmann::json values) {
  auto& facts = TheFacts();
  std::lock_guard lock(facts.mutex);
  // Keeps values an object at all times, which the keyed write in SetValue relies on: an array or
  // a null becomes an empty object.
  facts.value.values = values.is_object() ? std::move(values) : nlohmann::json::object();
}

void DeviceProfile::SetValue(std::string_view key, nlohmann::json value) {
  auto& facts = TheFacts();
  std::lock_guard lock(facts.mutex);
  facts.value.values[std::string(key)] = std::move(value);
}

void DeviceProfile::Clear() { Set(nlohmann::json::object()); }

bool DeviceProfile::Has(std::string_view key) {
  auto& facts = TheFacts();
  std::lock_guard lock(facts.mutex);
  return facts.value.values.contains(std::string(key));
}

nlohmann::json DeviceProfile::Get(std::string_view key) {
  auto& facts = TheFacts();
  std::lock_guard lock(facts.mutex);
  auto it = facts.value.values.find(std::string(key));
  // Returns a copy made under the lock, so a later Set cannot change what the caller holds.
  return it == facts.value.values.end() ? nlohmann::json() : *it;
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
  // A bool is no number in nlohmann::json, so it needs its own case; an integer such as 5 is
  // returned as 5, not reduced to 1.
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer()) return static_cast<int>(v.get<int64_t>());
  if (v.is_number()) return static_cast<int>(v.get<double>());
  return std::nullopt;
}

}  // namespace engine

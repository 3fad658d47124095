#include "engine/base/Settings.h"

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>

#include "engine/base/Format.h"
#include "engine/base/JsonFile.h"
#include "engine/base/Log.h"
#include "engine/base/NumberRange.h"
#include "engine/base/ProcessState.h"

namespace engine {

namespace {

// The numeric settings with their defaults and the values they accept (both ends
// included). Whole-number settings are exact in a double at these sizes.
struct NumericSetting {
  std::string_view key;
  bool whole;
  double fallback, min, max;
  NumberRange range() const { return {whole, min, max}; }
};
constexpr double kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
constexpr NumericSetting kNumericSettings[] = {
    {"socketPort", true, 0, 0, 65535},
    {"netWorkerThreads", true, 2, 1, 16},
    // A body holds at least its 2-byte command number.
    {"netMaxReceiveLength", true, 16 * kMiB, 2, kGiB},
    {"netPendingEventBytes", true, 64 * kMiB, 0, 4 * kGiB},
    {"netMaxUndeliveredBytes", true, 64 * kMiB, 1, 4 * kGiB},
    {"netMaxSendQueueBytes", true, 16 * kMiB, 1, 4 * kGiB},
    {"netConnectTimeoutMs", true, 10000, 1, 600000},
    {"gameThreadFrameBudgetMs", true, 8, 1, 1000},
    {"http.connectTimeoutSeconds", true, 10, 1, 600},
    {"http.stallTimeoutSeconds", true, 30, 1, 3600},
    {"http.stallBytesPerSecond", true, 1, 1, kGiB},
    {"http.maxBodyBytes", true, 64 * kMiB, 1, 4 * kGiB},
    {"http.maxFileBytes", true, 4 * kGiB, 1, 1024 * kGiB},
    {"http.maxHeaderBytes", true, 64 * kKiB, 1024, 16 * kMiB},
    {"http.maxTransfers", true, 100, 1, 1000},
    {"http.maxRedirects", true, 10, 0, 50},
    {"assetBundleMaxEntryBytes", true, 256 * kMiB, 1, 4 * kGiB},
    {"assetBundleMaxIndexBytes", true, 16 * kMiB, 1024, kGiB},
    // Files handed in on the command line (gamehost run --events, --device, --sdk).
    {"eventsFileMaxBytes", true, 16 * kMiB, 1024, 4 * kGiB},
    {"deviceFileMaxBytes", true, kMiB, 1024, kGiB},
    {"sdkFileMaxBytes", true, kMiB, 1024, kGiB},
    {"assetLoadThreads", true, 4, 1, 16},
    {"hotupdate.fileAttempts", true, 4, 1, 100},
    {"hotupdate.retryDelayMs", true, 500, 0, 600000},
    {"hotupdate.retryDelayMaxMs", true, 8000, 0, 3600000},
    {"hotupdate.requestTimeoutSeconds", true, 900, 1, 86400},
    // 0 turns the fixed update off.
    {"fixedDeltaTime", false, 0.02, 0, 1},
    // 0: LuaPacket uses the C++ walk alone, no generated per-message code.
    {"packetGeneratedCode", true, 1, 0, 1},
};

const NumericSetting& Numeric(std::string_view key) {
  for (const NumericSetting& s : kNumericSettings)
    if (s.key == key) return s;
  throw std::logic_error("settings: \"" + std::string(key) + "\" has no default");
}

// The first numeric setting in `values` that is of its kind but out of its range.
std::string OutOfRange(const nlohmann::json& values) {
  for (const NumericSetting& s : kNumericSettings) {
    auto it = values.find(std::string(s.key));
    if (it == values.end() || !s.range().IsOfKind(*it)) continue;
    if (std::string why = s.range().OutOfRange(s.key, *it); !why.empty()) return why;
  }
  return {};
}

std::mutex g_mutex;
std::atomic<uint64_t> g_generation{0};
struct SettingsState {
  nlohmann::json values = nlohmann::json::object();
  // Keys already reported as mistyped: some settings are read every frame.
  std::set<std::string, std::less<>> reported;
  void Reset() { Settings::Clear(); }  // under the lock, and a new generation
};
SettingsState& State() { return ProcessState::Get<SettingsState>(); }
nlohmann::json& Values() { return State().values; }
const nlohmann::json* Find(std::string_view key) {
  auto& values = Values();
  auto it = values.find(std::string(key));
  return it == values.end() ? nullptr : &*it;
}
std::set<std::string, std::less<>>& Reported() { return State().reported; }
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
  nlohmann::json parsed = ReadJsonFile(file, "settings file", Settings::kFileMaxBytes);
  if (!parsed.is_object()) throw std::runtime_error("settings file " + file.string() + " is not a JSON object");
  if (std::string why = OutOfRange(parsed); !why.empty())
    throw std::runtime_error("settings file " + file.string() + ": " + why);
  Set(std::move(parsed));
}

void Settings::Set(nlohmann::json values) {
  std::lock_guard lock(g_mutex);
  Values() = values.is_object() ? std::move(values) : nlohmann::json::object();
  Reported().clear();
  g_generation.fetch_add(1, std::memory_order_release);
}

void Settings::SetValue(std::string_view key, nlohmann::json value) {
  std::lock_guard lock(g_mutex);
  Values()[std::string(key)] = std::move(value);
  Reported().erase(std::string(key));
  g_generation.fetch_add(1, std::memory_order_release);
}

uint64_t Settings::Generation() { return g_generation.load(std::memory_order_acquire); }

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

int64_t Settings::GetInt(std::string_view key) {
  return GetInt(key, static_cast<int64_t>(Numeric(key).fallback));
}

double Settings::GetNumber(std::string_view key) { return GetNumber(key, Numeric(key).fallback); }

bool Settings::GetBool(std::string_view key, bool fallback) {
  std::lock_guard lock(g_mutex);
  const auto* v = FindOfKind(key, [](auto& j) { return j.is_boolean(); }, "true or false");
  return v ? v->get<bool>() : fallback;
}

}  // namespace engine

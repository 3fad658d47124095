#pragma once
// Custom profiler counters grouped in modules. A module is a component class described
// by a ProfilerModuleAttribute (a module name and up to ten counter names); the host's
// module classes are listed in one explicit registry (ModuleClasses), which Modules.All
// reads once per process. Startup hosts one instance of each on the scene object
// "ProfilerModules". Counters sample into the engine statistics' script category only
// when the setting `profilerModules` is on; otherwise they are inert (Sample does nothing,
// LastFrameValue and ValueUnit are empty).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/profiling/Statistics.h"
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Object.h"
#include "profiler/ValueFormatter.h"

namespace Profiling {

template <class T>
class Counter;

struct ProfilerModuleAttribute {
  std::string moduleName;
  std::vector<std::string> counterNames;
};

// One module class of the registry: its name, its attribute and how to add it to an object.
struct ModuleClass {
  std::string name;
  ProfilerModuleAttribute attribute;
  std::function<std::shared_ptr<engine::Component>(engine::GameObject&)> addTo;
};

template <class T>
ModuleClass ModuleClassOf(std::string name, ProfilerModuleAttribute attribute) {
  return {std::move(name), std::move(attribute),
          [](engine::GameObject& go) -> std::shared_ptr<engine::Component> { return go.AddComponent<T>(); }};
}

class Modules {
 public:
  static constexpr const char* InstanceObjectName = "ProfilerModules";
  static constexpr engine::profiling::Category DefaultCounterCategory = engine::profiling::Category::Scripts;
  static constexpr size_t kMaxCounters = 10;

  struct ModuleInstance {
    engine::Handle<engine::Component> instance;  // empty before Startup
    ModuleClass type;
    ProfilerModuleAttribute attribute;
  };

  // The host's module classes (CustomProfilerModule, TweenProfilerModule, and any added
  // with AddModuleClass before the first use of All).
  static std::vector<ModuleClass>& ModuleClasses();
  static void AddModuleClass(ModuleClass moduleClass);

  static const std::vector<ModuleInstance>& All();
  static void Startup();
  // Whether counters sample: the setting `profilerModules` (default off), read once.
  static bool Enabled();
  static void CheckDefinedCounterName(const std::string&, const std::string&) {}

  template <class T>
  static Counter<T> NewCounter(const std::string& moduleName, const std::string& counterName,
                                     ProfilerMarkerDataUnit dataUnit);
};

template <class T>
class Counter {
  static_assert(std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t> || std::is_same_v<T, float>,
                "a counter holds a 32-bit integer, a 64-bit integer or a float");

 public:
  Counter(const std::string& moduleName, const std::string& counterName, ProfilerMarkerDataUnit dataUnit)
      : formatter_(dataUnit) {
    Modules::All();
    Modules::CheckDefinedCounterName(moduleName, counterName);
    if (Modules::Enabled())
      counter = engine::profiling::Statistics::Declare(Modules::DefaultCounterCategory, counterName, Scale());
  }
  void Sample(T value) {
    if (counter) engine::profiling::Statistics::Sample(*counter, Raw(value));
  }
  std::string LastFrameValue() const {
    if (!counter) return "";
    int64_t raw = engine::profiling::Statistics::LastValue(*counter);
    if constexpr (std::is_same_v<T, float>) return formatter_.Format(static_cast<float>(raw) / kFloatScale);
    else return formatter_.Format(static_cast<T>(raw));
  }
  std::string ValueUnit() const { return counter ? formatter_.Unit() : ""; }

  std::optional<engine::profiling::StatId> counter;  // the statistic, when counters sample

 private:
  // Floats are kept in thousandths in the integer statistic.
  static constexpr float kFloatScale = 1000.0f;
  static constexpr int32_t Scale() { return std::is_same_v<T, float> ? 1000 : 1; }
  static int64_t Raw(T value) {
    if constexpr (std::is_same_v<T, float>) return static_cast<int64_t>(value * kFloatScale);
    else return value;
  }
  ValueFormatter formatter_;
};

template <class T>
Counter<T> Modules::NewCounter(const std::string& moduleName, const std::string& counterName,
                               ProfilerMarkerDataUnit dataUnit) {
  return Counter<T>(moduleName, counterName, dataUnit);
}

}  // namespace Profiling

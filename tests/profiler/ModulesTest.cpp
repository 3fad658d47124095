/*
 * Exercises the profiler's module registry, its counters and the text formatting of counter
 * values. Named builds module classes with a chosen module name and number of counters,
 * Modules::AddModuleClass offers them to the registry, and Find looks the outcome up in
 * Modules::All(). The counter tests create counters through Modules::NewCounter, sample them and
 * run an engine frame before reading, because the text read back belongs to the last finished
 * frame.
 */
#include "support/FreshEngine.h"
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "engine/base/Log.h"
#include "engine/base/Settings.h"
#include "engine/scene/GameObject.h"
#include "profiler/CustomProfilerModule.h"
#include "profiler/Modules.h"
#include "profiler/TweenProfilerModule.h"
#include "profiler/ValueFormatter.h"

namespace {

using namespace Profiling;

class ModulesTest : public testsupport::FreshEngineTest {
 protected:
  // The class wraps TweenProfilerModule whatever its name, so the cases differ only in name and
  // attribute. With counters = 3 the counter names are c0, c1 and c2; with 0 the list stays empty.
  static ModuleClass Named(const std::string& name, const std::string& module, int counters) {
    ProfilerModuleAttribute a{module, {}};
    for (int i = 0; i < counters; ++i) a.counterNames.push_back("c" + std::to_string(i));
    return ModuleClassOf<TweenProfilerModule>(name, a);
  }
  // Null means the registry holds no class of that name, which the skip test relies on. Other
  // tests assert on it before they dereference the result.
  static const Modules::ModuleInstance* Find(const std::string& name) {
    for (const auto& m : Modules::All())
      if (m.type.name == name) return &m;
    return nullptr;
  }
};

TEST(ValueFormatterTest, EachUnitDividesAndFormats) {
  struct Case {
    ProfilerMarkerDataUnit unit;
    int64_t value;
    const char* text;
    const char* unitText;
  };
  // Integer values are divided as integers before a decimal is added, so 16,700,000 ns becomes 16
  // and then "16.0". Count and Undefined are neither divided nor given a decimal.
  const Case cases[] = {
      {ProfilerMarkerDataUnit::Bytes, 2500000, "2.0", "MB"},  // integer division first
      {ProfilerMarkerDataUnit::TimeNanoseconds, 16700000, "16.0", "ms"},
      {ProfilerMarkerDataUnit::Percent, 42, "42.0", "%s"},
      {ProfilerMarkerDataUnit::FrequencyHz, 60, "60.0", "Hz"},
      {ProfilerMarkerDataUnit::Count, 12345, "12345", ""},
      {ProfilerMarkerDataUnit::Undefined, 7, "7", ""},
  };
  for (const Case& c : cases) {
    ValueFormatter f(c.unit);
    EXPECT_EQ(f.Format(static_cast<int32_t>(c.value)), c.text);
    EXPECT_EQ(f.Format(c.value), c.text);
    EXPECT_EQ(f.Unit(), c.unitText);
  }
  // A float keeps its fraction through the division: 2,500,000 / 1,000,000 gives "2.5", where the
  // integer overloads give "2.0".
  EXPECT_EQ(ValueFormatter(ProfilerMarkerDataUnit::Bytes).Format(2500000.0f), "2.5");
  EXPECT_THROW(ValueFormatter(ProfilerMarkerDataUnit::Count).Format(std::string("x")), std::logic_error);
}

TEST_F(ModulesTest, TheHostModulesAreDiscovered) {
  ASSERT_NE(Find("Profiling.CustomProfilerModule"), nullptr);
  ASSERT_NE(Find("Profiling.TweenProfilerModule"), nullptr);
  EXPECT_EQ(Find("Profiling.CustomProfilerModule")->attribute.moduleName, "Custom");
  EXPECT_EQ(Find("Profiling.TweenProfilerModule")->attribute.counterNames.size(), 4u);
  // Discovery records the class and its attribute only; the component itself is created by
  // Modules::Startup.
  EXPECT_FALSE(Find("Profiling.CustomProfilerModule")->instance.Alive());
}

TEST_F(ModulesTest, AModuleWithTwelveCountersKeepsItsFirstTen) {
  Modules::AddModuleClass(Named("Tests.Twelve", "Twelve", 12));
  const auto* m = Find("Tests.Twelve");
  ASSERT_NE(m, nullptr);
  // Surplus names are blanked rather than removed: the list keeps its 12 entries, index 9 is the
  // last with text, and 10 and 11 are empty.
  ASSERT_EQ(m->attribute.counterNames.size(), 12u);
  EXPECT_EQ(m->attribute.counterNames[9], "c9");
  EXPECT_EQ(m->attribute.counterNames[10], "");
  EXPECT_EQ(m->attribute.counterNames[11], "");
  EXPECT_TRUE(engine::Log::Contains("模块`Tests.Twelve`的计数器数量超过了最大值10个，已忽略多余的计数器"));
}

TEST_F(ModulesTest, AModuleWithoutNameOrCountersIsSkipped) {
  // Either lack is enough to drop a class: the first has a module name but no counters, the second
  // has three counters but no module name.
  Modules::AddModuleClass(Named("Tests.NoCounters", "Empty", 0));
  Modules::AddModuleClass(Named("Tests.NoName", "", 3));
  EXPECT_EQ(Find("Tests.NoCounters"), nullptr);
  EXPECT_EQ(Find("Tests.NoName"), nullptr);
  EXPECT_TRUE(engine::Log::Contains("模块`Tests.NoCounters`没有指定模块名或者计数器名，已忽略"));
  EXPECT_TRUE(engine::Log::Contains("模块`Tests.NoName`没有指定模块名或者计数器名，已忽略"));
}

TEST_F(ModulesTest, StartupTwiceCreatesEachModuleOnce) {
  Modules::Startup();
  Modules::Startup();
  auto host = engine::GameObject::Find(Modules::InstanceObjectName);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->GetComponents<CustomProfilerModule>().size(), 1u);
  EXPECT_EQ(host->GetComponents<TweenProfilerModule>().size(), 1u);
  EXPECT_TRUE(Find("Profiling.CustomProfilerModule")->instance.Alive());
}

TEST_F(ModulesTest, CountersAreInertWithTheSettingOff) {
  auto counter = Modules::NewCounter<int32_t>("Custom", "Inert", ProfilerMarkerDataUnit::Count);
  counter.Sample(5);
  engine::Engine::Instance().RunFrames(1);
  EXPECT_EQ(counter.LastFrameValue(), "");
  EXPECT_EQ(counter.ValueUnit(), "");
  // With the setting off no underlying counter is made, so sampling has nothing to feed and both
  // texts stay empty.
  EXPECT_FALSE(counter.counter.has_value());
}

TEST_F(ModulesTest, CountersSampleWithTheSettingOn) {
  engine::Settings::SetValue("profilerModules", true);
  auto bytes = Modules::NewCounter<int64_t>("Custom", "Bytes", ProfilerMarkerDataUnit::Bytes);
  auto fps = Modules::NewCounter<float>("Custom", "Rate", ProfilerMarkerDataUnit::FrequencyHz);
  // Samples within one frame add up: 2,000,000 + 1,500,000 = 3,500,000 bytes, which integer
  // division turns into 3 and the formatter shows as "3.0".
  bytes.Sample(2000000);
  bytes.Sample(1500000);
  fps.Sample(59.5f);
  engine::Engine::Instance().RunFrames(1);
  EXPECT_EQ(bytes.LastFrameValue(), "3.0");
  EXPECT_EQ(bytes.ValueUnit(), "MB");
  EXPECT_EQ(fps.LastFrameValue(), "59.5");
}

TEST_F(ModulesTest, TheCustomModuleWithoutALuaHostLogsItsStartFailureAndDisablesItself) {
  engine::Settings::SetValue("profilerModules", true);
  Modules::Startup();
  engine::Engine::Instance().RunFrames(2);
  EXPECT_TRUE(engine::Log::Contains("Custom Start failed: the Lua host has no state"));
  auto host = engine::GameObject::Find(Modules::InstanceObjectName);
  auto custom = host->GetComponent<CustomProfilerModule>();
  // A failed start still counts as started; what changes is that the component is disabled. The
  // tween module on the same object starts regardless, so one module's failure does not hold back
  // the other.
  EXPECT_TRUE(custom->started);
  EXPECT_FALSE(custom->enabled());
  EXPECT_TRUE(host->GetComponent<TweenProfilerModule>()->started);
}

}  // namespace

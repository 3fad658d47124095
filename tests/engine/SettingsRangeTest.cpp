// Numeric build settings outside their range stop the start instead of being taken.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/base/Settings.h"

namespace {

class SettingsRangeTest : public ::testing::Test {
 protected:
  void TearDown() override { engine::Settings::Clear(); }
  // The error of loading a settings file with this text, or "" when it loads.
  std::string LoadError(const std::string& json) {
    std::ofstream(file_) << json;
    try {
      engine::Settings::Load(file_);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  }
  enginetest::TempDir dir_;
  const std::string file_ = dir_ / "settings.json";
};

TEST_F(SettingsRangeTest, ValuesOutsideTheRangeNameTheKeyAndTheRange) {
  struct Case {
    const char* json;
    const char* error;  // after "settings file <path>: "
  };
  const Case cases[] = {
      {R"({"socketPort": 70000})", R"("socketPort" is 70000, not in range 0 to 65535)"},
      {R"({"socketPort": -1})", R"("socketPort" is -1, not in range 0 to 65535)"},
      {R"({"netWorkerThreads": 0})", R"("netWorkerThreads" is 0, not in range 1 to 16)"},
      {R"({"netWorkerThreads": 17})", R"("netWorkerThreads" is 17, not in range 1 to 16)"},
      {R"({"netMaxReceiveLength": -1})", R"("netMaxReceiveLength" is -1, not in range 2 to 1073741824)"},
      {R"({"netPendingEventBytes": -5})", R"("netPendingEventBytes" is -5, not in range 0 to 4294967296)"},
      {R"({"netMaxUndeliveredBytes": 0})", R"("netMaxUndeliveredBytes" is 0, not in range 1 to 4294967296)"},
      {R"({"assetBundleMaxEntryBytes": 0})", R"("assetBundleMaxEntryBytes" is 0, not in range 1 to 4294967296)"},
      {R"({"assetBundleMaxIndexBytes": 1023})", R"("assetBundleMaxIndexBytes" is 1023, not in range 1024 to 1073741824)"},
      {R"({"eventsFileMaxBytes": 0})", R"("eventsFileMaxBytes" is 0, not in range 1024 to 4294967296)"},
      {R"({"deviceFileMaxBytes": 1073741825})", R"("deviceFileMaxBytes" is 1073741825, not in range 1024 to 1073741824)"},
      {R"({"sdkFileMaxBytes": -1})", R"("sdkFileMaxBytes" is -1, not in range 1024 to 1073741824)"},
      {R"({"fixedDeltaTime": -0.5})", R"("fixedDeltaTime" is -0.5, not in range 0.0 to 1.0)"},
      {R"({"fixedDeltaTime": 2})", R"("fixedDeltaTime" is 2, not in range 0.0 to 1.0)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadError(c.json), "settings file " + file_ + ": " + c.error) << c.json;
    EXPECT_FALSE(engine::Settings::Has("socketPort")) << "nothing of a refused file is taken";
  }
}

TEST_F(SettingsRangeTest, BoundsAreIncludedAndWrongKindsKeepTheirWarning) {
  EXPECT_EQ(LoadError(R"({"socketPort": 65535, "netWorkerThreads": 1, "netMaxReceiveLength": 2,
                          "netPendingEventBytes": 0, "fixedDeltaTime": 0})"),
            "");
  EXPECT_EQ(engine::Settings::GetInt("socketPort"), 65535);
  EXPECT_EQ(engine::Settings::GetNumber("fixedDeltaTime"), 0.0);
  // A value of the wrong kind is no range fault: it is logged and the default used.
  EXPECT_EQ(LoadError(R"({"socketPort": "70000", "netWorkerThreads": 2.5})"), "");
  EXPECT_EQ(engine::Settings::GetInt("socketPort"), 0);
  EXPECT_EQ(engine::Settings::GetInt("netWorkerThreads"), 2);
  EXPECT_EQ(engine::Settings::GetInt("netMaxReceiveLength"), 16777216);
  EXPECT_THROW(engine::Settings::GetInt("noSuchSetting"), std::logic_error);
}

// The settings file is read before any setting is known: it has a fixed size limit, and
// a larger file (a runaway generator, a wrong file) is refused instead of parsed.
TEST_F(SettingsRangeTest, ASettingsFileOverItsSizeLimitIsRefused) {
  const std::string pad(engine::Settings::kFileMaxBytes, ' ');
  EXPECT_EQ(LoadError("{\"socketPort\": 1}" + pad),
            "settings file " + file_ + ": is larger than " + std::to_string(engine::Settings::kFileMaxBytes) + " bytes");
  EXPECT_FALSE(engine::Settings::Has("socketPort"));
  EXPECT_EQ(LoadError("{\"socketPort\": 1}" + pad.substr(20)), "");
  EXPECT_EQ(engine::Settings::GetInt("socketPort"), 1);
}

}  // namespace

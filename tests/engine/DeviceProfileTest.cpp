// The --device file: every fact the host reads must be of its kind and in its range, or
// the start stops with a one-line reason naming the fact; other keys are kept unread.
#include "EngineTestSupport.h"
#include "engine/base/Settings.h"
#include "engine/platform/Application.h"
#include "engine/platform/DeviceProfile.h"

#include <fstream>
#include <string>

using engine::DeviceProfile;

namespace {

class DeviceProfileTest : public enginetest::EngineTest {
 protected:
  // The error Load gives for a file holding `text`; empty when it loads.
  std::string LoadError(const std::string& text) {
    // The unnamed stream ends with this statement, which flushes and closes the file before Load
    // opens it.
    std::ofstream(dir_ / "device.json", std::ios::binary) << text;
    try {
      DeviceProfile::Load(dir_ / "device.json");
      return {};
    } catch (const std::runtime_error& e) {
      // Only a std::runtime_error becomes text; an exception of another type leaves the helper and
      // fails the test.
      return e.what();
    }
  }
  enginetest::TempDir dir_;
};

TEST_F(DeviceProfileTest, FactsOfTheWrongKindOrOutOfRangeStopTheStart) {
  // Each error is only the end of the message; the loop puts the file path in front. 3000000000
  // does not fit a 32-bit int, so seeing it unchanged in the message shows that the range is
  // checked on the full value.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"freeDiskSpace": "NaN"})", "\"freeDiskSpace\" must be a whole number"},
      {R"({"freeDiskSpace": 12.5})", "\"freeDiskSpace\" must be a whole number"},
      {R"({"freeDiskSpace": -1})", "\"freeDiskSpace\" is -1, not in range 0 to 9223372036854775807"},
      {R"({"batteryLevel": 1e300})", "\"batteryLevel\" is 1e+300, not in range 0.0 to 100.0"},
      {R"({"batteryLevel": -0.5})", "\"batteryLevel\" is -0.5, not in range 0.0 to 100.0"},
      {R"({"batteryLevel": "57"})", "\"batteryLevel\" must be a number"},
      {R"({"wifiStrength": 3000000000})", "\"wifiStrength\" is 3000000000, not in range -127 to 100"},
      {R"({"wifiStrength": null})", "\"wifiStrength\" must be a whole number"},
      {R"({"autoRotation": 2})", "\"autoRotation\" must be true, false, 1 or 0"},
      {R"({"autoRotation": "yes"})", "\"autoRotation\" must be true, false, 1 or 0"},
      {R"({"networkType": "5g"})", "\"networkType\" must be one of none, mobile, carrier, wifi, lan"},
      {R"({"networkType": 2})", "\"networkType\" must be one of none, mobile, carrier, wifi, lan"},
      {R"({"deviceUniqueIdentifier": 5})", "\"deviceUniqueIdentifier\" must be a text"},
  };
  for (const auto& c : cases) {
    // Puts a known level in place before each load, so that the last check of the loop has
    // something to lose.
    DeviceProfile::Set({{"batteryLevel", 40}});
    const std::string error = LoadError(c.text);
    EXPECT_EQ(error, "device profile " + (dir_ / "device.json") + ": " + c.error) << c.text;
    // The fallback 0 differs from 40, so facts that were emptied by the failed load show up as
    // well as facts that were overwritten.
    EXPECT_EQ(DeviceProfile::GetNumber("batteryLevel", 0), 40) << c.text << ": a refused file changed the facts";
  }
}

TEST_F(DeviceProfileTest, FactsOfTheirKindAndInRangeLoad) {
  // -127 and 9223372036854775807 are the very ends of their ranges, and "WIFI" shows that the
  // network name may be in upper case.
  ASSERT_EQ(LoadError(R"({"autoRotation": 0, "wifiStrength": -127, "batteryLevel": 0.5,
                          "freeDiskSpace": 9223372036854775807, "networkType": "WIFI",
                          "deviceUniqueIdentifier": "abc", "extra": [1, {"kept": true}]})"),
            "");
  EXPECT_EQ(DeviceProfile::GetIntOrBool("autoRotation"), 0);
  EXPECT_DOUBLE_EQ(DeviceProfile::GetNumber("batteryLevel", 1), 0.5);
  // Read as an integer because a double cannot hold this value: it would round up to 2^63.
  EXPECT_EQ(DeviceProfile::Get("freeDiskSpace").get<int64_t>(), INT64_MAX);
  EXPECT_EQ(DeviceProfile::Get("extra")[1]["kept"], true);
  EXPECT_EQ(engine::Application::internetReachability(), engine::NetworkReachability::ReachableViaLocalAreaNetwork);
}

// The file is read only up to the setting "deviceFileMaxBytes".
TEST_F(DeviceProfileTest, AFileOverTheSizeLimitIsRefused) {
  engine::Settings::SetValue("deviceFileMaxBytes", 1024);
  // The padding alone is 1024 characters, so the JSON around it takes the file over the limit
  // while the text itself stays valid.
  const std::string padded = R"({"networkType": "wifi", "pad": ")" + std::string(1024, 'x') + "\"}";
  EXPECT_EQ(LoadError(padded), "device profile " + (dir_ / "device.json") + ": is larger than 1024 bytes");
  // The limit is still in force here; a short file loads, so size was the reason for the refusal
  // above.
  EXPECT_EQ(LoadError(R"({"networkType": "none"})"), "");
}

}  // namespace

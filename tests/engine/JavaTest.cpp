/*
 * Drives the engine's simulated Java side through its wrapper objects, with answers taken from a
 * device profile that each test sets. The central path goes from the player class to the current
 * activity, on to its content resolver and then to a static settings call, and the registry
 * records the member accesses along the way. Platform, profile and registry are global state, so a
 * test sets up what it needs before it makes a call. Failures on the Java side surface as
 * JavaException, which the rotation helper turns into "off" and other tests expect directly.
 */
#include "EngineTestSupport.h"
#include "engine/platform/Application.h"
#include "engine/platform/DeviceProfile.h"
#include "engine/platform/Java.h"

#include <fstream>

using namespace engine;
using namespace engine::java;

namespace {

class JavaTest : public enginetest::EngineTest {
 protected:
  // The platform is chosen after the base set-up, because the Java classes can be opened on
  // Android but not on Desktop.
  void SetUp() override {
    EngineTest::SetUp();
    Application::SetPlatform(RuntimePlatform::Android);
  }
};

// The read that the rotation policy makes: activity -> resolver -> Settings$System.getInt.
// Any failure counts as "off".
bool ReadAutoRotation() {
  try {
    AndroidJavaClass player(kPlayerClass);
    auto activity = player.GetStatic<AndroidJavaObject>("currentActivity");
    auto resolver = activity.Call<AndroidJavaObject>("getContentResolver");
    AndroidJavaClass settings(kSettingsSystemClass);
    // Comparing with exactly 1 makes a stored 2 count as off, where a plain truth test would turn
    // it on.
    return settings.CallStatic<int>("getInt", resolver, "accelerometer_rotation") == 1;
  } catch (const JavaException&) {
    return false;
  }
}

}  // namespace

TEST_F(JavaTest, AutoRotationFollowsTheDeviceProfile) {
  struct Case {
    nlohmann::json profile;
    bool expected;
  };
  // Both true and 1 mean on. The empty object covers a setting that is absent, and "yes" one of
  // the wrong type; both must end as off without an exception leaving the helper.
  const Case cases[] = {
      {{{"autoRotation", true}}, true},  {{{"autoRotation", 1}}, true},  {{{"autoRotation", false}}, false},
      {{{"autoRotation", 0}}, false},    {{{"autoRotation", 2}}, false}, {nlohmann::json::object(), false},
      {{{"autoRotation", "yes"}}, false},
  };
  for (const auto& c : cases) {
    DeviceProfile::Set(c.profile);
    EXPECT_EQ(ReadAutoRotation(), c.expected) << c.profile.dump();
    // Both class wrappers are locals of the helper, so they are gone by now whether it returned
    // normally or unwound through the catch.
    EXPECT_EQ(JavaRegistry::OpenClassHandles(), 0) << "class handles are released on every path";
  }
}

TEST_F(JavaTest, CallsAreRecordedAndAMissingSettingThrows) {
  DeviceProfile::Set({{"autoRotation", 1}});
  JavaRegistry::ClearCalls();
  EXPECT_TRUE(ReadAutoRotation());
  auto calls = JavaRegistry::Calls();
  // Two classes are opened as well, yet only the static read and the two method calls are
  // recorded.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].member, "currentActivity");
  EXPECT_EQ(calls[1].className, kActivityClass);
  EXPECT_EQ(calls[1].member, "getContentResolver");
  EXPECT_EQ(calls[2].className, kSettingsSystemClass);
  // Recorded arguments are text: an object appears as its class name in angle brackets, a string
  // keeps its quotes.
  EXPECT_EQ(calls[2].args, (std::vector<std::string>{"<android.content.ContentResolver>", "\"accelerometer_rotation\""}));

  // With the profile cleared, the two-argument getInt has nothing to return and throws, while the
  // form with a third argument falls back to that value.
  DeviceProfile::Clear();
  AndroidJavaClass settings(kSettingsSystemClass);
  auto resolver = AndroidJavaObject(JavaRegistry::CurrentActivity()).Call<AndroidJavaObject>("getContentResolver");
  try {
    settings.CallStatic<int>("getInt", resolver, "accelerometer_rotation");
    FAIL() << "expected SettingNotFoundException";
  } catch (const JavaException& e) {
    EXPECT_NE(std::string(e.what()).find("SettingNotFoundException"), std::string::npos);
  }
  EXPECT_EQ(settings.CallStatic<int>("getInt", resolver, "accelerometer_rotation", 1), 1);  // with a default
}

TEST_F(JavaTest, DesktopHasNoJavaSide) {
  Application::SetPlatform(RuntimePlatform::Desktop);
  DeviceProfile::Set({{"autoRotation", 1}});
  EXPECT_THROW(AndroidJavaClass player(kPlayerClass), JavaException);
  EXPECT_FALSE(ReadAutoRotation());
  // Failed attempts to open a class leave no trace in the call record.
  EXPECT_TRUE(JavaRegistry::Calls().empty());
}

TEST_F(JavaTest, UnknownClassesMembersAndWrongKindsThrow) {
  EXPECT_THROW(AndroidJavaClass c("no.such.Class"), JavaException);
  AndroidJavaClass player(kPlayerClass);
  EXPECT_THROW(player.CallStatic("noSuchMethod"), JavaException);
  // The same member reads fine as an AndroidJavaObject in the helper above, so it is the requested
  // type that fails here.
  EXPECT_THROW(player.GetStatic<int>("currentActivity"), JavaException);  // an object, not an int
  AndroidJavaObject none;
  EXPECT_THROW(none.Call("getContentResolver"), JavaException);
}

TEST_F(JavaTest, RegisteredEntriesAndInstallersSurviveReset) {
  // Static because the installer outlives this test body; a captured local would dangle when a
  // later reset runs it.
  static int installs = 0;
  JavaRegistry::AddInstaller([] {
    ++installs;
    JavaRegistry::RegisterConstructor("android.content.Intent", [](JavaObject& self, const Args& args) {
      self.SetField("action", args.empty() ? Value{} : args[0]);
    });
    JavaRegistry::RegisterMethod("android.content.Intent", "setFlags", [](JavaObject& self, const Args& args) {
      self.SetField("flags", args.at(0));
      return Value{};
    });
  });
  // Read after registration, so the check below counts the run made by Reset alone, whether or not
  // AddInstaller ran the installer at once.
  int before = installs;
  Engine::Reset();
  Application::SetPlatform(RuntimePlatform::Android);
  EXPECT_EQ(installs, before + 1);
  auto intent = AndroidJavaObject::New("android.content.Intent", "MAIN");
  intent.Call("setFlags", 0x10008000);
  EXPECT_EQ(FromValue<int>(intent.ref()->GetField("flags")), 0x10008000);
  EXPECT_EQ(FromValue<std::string>(intent.ref()->GetField("action")), "MAIN");
}

TEST_F(JavaTest, DeviceProfileFileErrorsAreClear) {
  enginetest::TempDir dir;
  // Each temporary stream closes at the end of its statement, so the files are complete before
  // Load reads them.
  std::ofstream(dir / "bad.json") << "[1,2";
  std::ofstream(dir / "good.json") << R"({"autoRotation": true, "batteryLevel": 0.5, "networkType": "mobile"})";
  // The JSON library's own parse error does not derive from std::runtime_error, so letting it
  // through unchanged would fail this check.
  EXPECT_THROW(DeviceProfile::Load(dir / "bad.json"), std::runtime_error);
  EXPECT_THROW(DeviceProfile::Load(dir / "missing.json"), std::runtime_error);
  DeviceProfile::Load(dir / "good.json");
  EXPECT_EQ(DeviceProfile::GetIntOrBool("autoRotation"), 1);
  // The fallback of 1 differs from the stored 0.5, which shows that the value came from the file.
  EXPECT_DOUBLE_EQ(DeviceProfile::GetNumber("batteryLevel", 1), 0.5);
  EXPECT_EQ(Application::internetReachability(), NetworkReachability::ReachableViaCarrierDataNetwork);
}

// The device bridge: device facts through the Java side on android and the fixed answers
// elsewhere, network-change messages dropped during a content update and passed to the
// scripts after it.
#include <gtest/gtest.h>

#include "support/HostFixture.h"

#include "engine/scene/SendMessage.h"
#include "engine/platform/Java.h"
#include "hotupdate/HotUpdateManager.h"
#include "sdk/InteractManager.h"

using GameHost::HotUpdateManager;
using GameHost::InteractManager;

namespace {

// Network messages are sent by name to the InteractManager object, a frame is run, and the network
// type held by the bridge is compared with the codes that the Lua stub collects in
// GameLogic.calls. The finished flag of HotUpdateManager decides whether a message is taken at
// all. The device tests choose a platform and DeviceProfile facts before reading the getters, and
// use the call record of JavaRegistry to tell whether the Java side was asked.
const char* kScripts = R"(
GameLogic = { calls = {} }
function GameLogic.InteractCallBack(code) table.insert(GameLogic.calls, code) end
function Main() end
)";

class InteractManagerTest : public testsupport::HostFixture {
 protected:
  void BootWithScripts() {
    WriteScript("Main.lua", kScripts);
    Boot();
  }
  // The frame gives the message its chance to arrive, so callers can check the outcome directly
  // afterwards.
  void Deliver(const std::string& msg) {
    engine::SendMessage("InteractManager", "NetConnectStateCallBack", msg);
    RunFrames(1);
  }
  std::string Calls() { return Eval<std::string>("table.concat(GameLogic.calls, ',')"); }
};

TEST_F(InteractManagerTest, MessagesDuringTheUpdateAreDroppedAndLaterOnesReachTheScripts) {
  BootWithScripts();
  auto bridge = InteractManager::Instance();
  HotUpdateManager::Instance()->SetUpdateFinished(false);
  // Boot entries are cleared here so that the empty log below shows the drop itself is silent.
  engine::Log::ClearEntries();
  Deliver("wifi;1");
  EXPECT_EQ(bridge->GetNetWorkType(), "");
  EXPECT_EQ(Calls(), "");
  EXPECT_TRUE(engine::Log::Entries().empty());

  HotUpdateManager::Instance()->SetUpdateFinished(true);
  Deliver("mobile;0");
  EXPECT_EQ(bridge->GetNetWorkType(), "mobile");
  EXPECT_EQ(Calls(), "0");
  EXPECT_TRUE(Logged("mobile;0"));
  // The code is the field between the first and second ';', so the third field has no effect and a
  // negative number passes: the calls grow from "0" to "0,-3".
  Deliver("wifi;-3;ignored");
  EXPECT_EQ(bridge->GetNetWorkType(), "wifi");
  EXPECT_EQ(Calls(), "0,-3");
  EXPECT_EQ(Eval<std::string>("GameHost.InteractManager.Instance:GetNetWorkType()"), "wifi");
}

TEST_F(InteractManagerTest, AMalformedMessageTakesTheTypeButDoesNotCallTheScripts) {
  BootWithScripts();
  auto bridge = InteractManager::Instance();
  // Four ways to have no usable code: no separator, an empty field, a non-number, and a number too
  // large for 32 bits.
  for (const char* msg : {"none", "lan;", "carrier;x", "wifi;99999999999"}) {
    engine::Log::ClearEntries();
    Deliver(msg);
    // Without a ';' find returns npos and substr keeps the whole text, so "none" expects "none"
    // while "lan;" expects "lan".
    EXPECT_EQ(bridge->GetNetWorkType(), std::string(msg).substr(0, std::string(msg).find(';')));
    EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, msg)) << msg;
  }
  EXPECT_EQ(Calls(), "");
}

TEST_F(InteractManagerTest, WithoutTheScriptFunctionTheMessageIsStillTaken) {
  WriteScript("Main.lua", "function Main() end");
  Boot();
  Deliver("wifi;2");
  EXPECT_EQ(InteractManager::Instance()->GetNetWorkType(), "wifi");
  EXPECT_TRUE(Logged("GameLogic.InteractCallBack"));
}

TEST_F(InteractManagerTest, DesktopAnswersWithoutAJavaSide) {
  // These facts differ from the answers expected below, which shows that the desktop does not read
  // them.
  engine::DeviceProfile::Set({{"wifiStrength", 3}, {"batteryLevel", 40}, {"freeDiskSpace", 10}});
  BootWithScripts();
  engine::java::JavaRegistry::ClearCalls();
  auto bridge = InteractManager::Instance();
  EXPECT_EQ(bridge->GetWifiSrength(), 0);
  EXPECT_EQ(bridge->GetBatteryLevelRatio(), 0);
  EXPECT_EQ(bridge->GetFreeDiskSpace(), 9223372036854775807LL);
  bridge->Destroy();
  EXPECT_TRUE(engine::java::JavaRegistry::Calls().empty());
  // A double cannot hold 2^63 - 1 exactly; both sides round to 2^63, so they compare equal.
  EXPECT_EQ(Eval<double>("GameHost.InteractManager.Instance:GetFreeDiskSpace()"), 9223372036854775807.0);
}

TEST_F(InteractManagerTest, AndroidAsksTheJavaDeviceClass) {
  engine::Application::SetPlatform(engine::RuntimePlatform::Android);
  engine::DeviceProfile::Set({{"wifiStrength", 3}, {"batteryLevel", 57}, {"freeDiskSpace", 5000000000LL}});
  auto bridge = InteractManager::Instance();
  EXPECT_EQ(bridge->GetWifiSrength(), 3);
  EXPECT_EQ(bridge->GetBatteryLevelRatio(), 57);
  EXPECT_EQ(bridge->GetFreeDiskSpace(), 5000000000LL);  // a Java long
  engine::DeviceProfile::SetValue("batteryLevel", 12);
  EXPECT_EQ(bridge->GetBatteryLevelRatio(), 12);  // asked at every call
  bridge->Destroy();
  std::vector<std::string> members;
  for (const auto& call : engine::java::JavaRegistry::Calls())
    if (call.className == "com.gamehost.engine.DeviceInfo") members.push_back(call.member);
  // The constructor call comes first, and the second battery entry confirms that the value is not
  // cached.
  EXPECT_EQ(members, (std::vector<std::string>{"<init>", "GetWifiSrength", "GetBatteryLevelRatio", "GetFreeDiskSpace",
                                               "GetBatteryLevelRatio", "Destroy"}));
}

TEST_F(InteractManagerTest, AndroidWithoutADiskFactReportsTheRealFreeSpace) {
  engine::Application::SetPlatform(engine::RuntimePlatform::Android);
  auto bridge = InteractManager::Instance();
  EXPECT_GT(bridge->GetFreeDiskSpace(), 0);
  EXPECT_LT(bridge->GetFreeDiskSpace(), int64_t{1} << 40);  // MiB, not bytes
}

}  // namespace

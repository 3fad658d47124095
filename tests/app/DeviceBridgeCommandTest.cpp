// The device bridge as `gamehost run` emulates a phone: the facts of the --device file
// reach the scripts through the Java device class, and network-change messages from the
// events file are dropped while the update gate is closed and delivered once it opens.
#include <gtest/gtest.h>

#include "support/Command.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/assets/AssetBundle.h"

namespace fs = std::filesystem;

namespace {

// The focus event serves as a switch for the update gate: losing focus sets updateFinished to
// false and gaining it sets it to true. The events file can thus close and open the gate at chosen
// frames.
const char* kScripts = R"(
GameLogic = {}
local bridge = GameHost.InteractManager.Instance
function GameLogic.OnApplicationFocus(focus) GameHost.HotUpdateManager.Instance.updateFinished = focus end
function GameLogic.InteractCallBack(code) print("network " .. bridge:GetNetWorkType() .. " " .. code) end
function Main()
  print(string.format("facts %d %d %.0f", bridge:GetWifiSrength(), bridge:GetBatteryLevelRatio(),
                      bridge:GetFreeDiskSpace()))
end
)";

class DeviceBridgeCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The random suffix keeps tests running at the same time out of each other's folders.
    root_ = fs::temp_directory_path() / ("gh_device_" + std::to_string(rd()));
    fs::create_directories(root_ / "app" / "Lua");
  }
  void TearDown() override { fs::remove_all(root_); }
  void Write(const std::string& relative, const std::string& text) {
    fs::create_directories((root_ / relative).parent_path());
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the command reads it.
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }
  testsupport::CommandResult Run(const std::string& platform) {
    // The log on stderr is dropped, because the tests compare the whole output exactly.
    return testsupport::RunCommand(std::string(GH_BINARY_DIR) + "/gamehost run --app " + (root_ / "app").string() +
                                   " --data " + (root_ / "data").string() + " --platform " + platform +
                                   " --device " + (root_ / "device.json").string() + " --events " +
                                   (root_ / "events.json").string() + " --frames 20 2>/dev/null");
  }
  fs::path root_;
};

// Frame 2 closes the gate, so "wifi;1" in frame 3 is lost; frame 4 opens it, and "mobile;0" in
// frame 5 arrives. The quit in frame 6 ends the run before its limit of 20 frames.
const char* kEvents = R"([
  {"frame": 2, "event": "focus", "value": false},
  {"frame": 3, "event": "sendMessage", "target": "InteractManager", "method": "NetConnectStateCallBack", "arg": "wifi;1"},
  {"frame": 4, "event": "focus", "value": true},
  {"frame": 5, "event": "sendMessage", "target": "InteractManager", "method": "NetConnectStateCallBack", "arg": "mobile;0"},
  {"frame": 6, "event": "quit"}
])";

TEST_F(DeviceBridgeCommandTest, AndroidFactsAndNetworkMessagesAfterTheUpdate) {
  engine::AssetBundleBuilder scripts;
  scripts.Add("main.lua", kScripts);
  fs::create_directories(root_ / "app/StreamingAssets/lua");
  scripts.Write((root_ / "app/StreamingAssets/lua/lua.abpak").string());
  // The free space is larger than 32 bits can hold, so a narrowed value would show in the output.
  Write("device.json", R"({"wifiStrength": 3, "batteryLevel": 57, "freeDiskSpace": 5000000000, "networkType": "wifi"})");
  Write("events.json", kEvents);
  auto r = Run("android");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // A single network line proves that the first message was dropped rather than delayed. It says
  // "mobile" although the device file says "wifi", so the type comes from the message.
  EXPECT_EQ(r.output, "facts 3 57 5000000000\nnetwork mobile 0\n");
}

TEST_F(DeviceBridgeCommandTest, DesktopHasNoJavaSide) {
  Write("app/Lua/Main.lua", kScripts);
  Write("device.json", R"({"wifiStrength": 3, "batteryLevel": 57, "freeDiskSpace": 5000})");
  Write("events.json", kEvents);
  auto r = Run("desktop");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The device file's numbers do not appear here. The last one is 2^63, which is how the largest
  // 64-bit integer prints through %.0f, as a double rounds it up. Network messages still follow
  // the gate.
  EXPECT_EQ(r.output, "facts 0 0 9223372036854775808\nnetwork mobile 0\n");
}

}  // namespace

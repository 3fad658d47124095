// The video player through `gamehost run`: a bundled clip plays in real frames, Escape
// from the events file calls the script's function while the video goes on, the end
// calls it again, and a name that leaves the video folder is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/assets/AssetBundle.h"
#include "support/Command.h"
#include "support/FileBytes.h"
#include "support/VideoClips.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMain = R"(
calls = 0
function Main()
  local video = Video.Add(EngineApi.GameObject.New("intro"))
  video:Init()
  video:SetVideoPlayer()
  print("outside " .. tostring(video:SetVideoResource("../intro.mp4")))
  print("resource " .. tostring(video:SetVideoResource("intro.mp4")))
  video:PlayVideo(function()
    calls = calls + 1
    print("video over " .. calls)
    if calls == 2 then GameHost.Util.QuitGame() end
  end)
end
)";

TEST(GamehostVideoTest, EscapeFromTheEventsFileAndTheEndBothReachTheScript) {
  std::random_device rd;
  const fs::path root = fs::temp_directory_path() / ("gh_video_" + std::to_string(rd()));
  fs::create_directories(root / "app" / "Lua");
  std::ofstream(root / "app" / "Lua" / "Main.lua") << kMain;
  const fs::path clip = root / "intro.mp4";
  ASSERT_TRUE(testsupport::MakeClip(clip, testsupport::kClipKinds[0], 2, 25, 64, 48));
  engine::AssetBundleBuilder bundle;
  bundle.Add("intro.mp4", testsupport::ReadFile(clip), "bytes");
  fs::create_directories(root / "app" / "StreamingAssets" / "video");
  bundle.Write((root / "app" / "StreamingAssets" / "video" / "intro.mp4.abpak").string());
  std::ofstream(root / "events.json") << R"([
    {"frame": 30, "event": "key", "key": "escape", "state": "down"},
    {"frame": 31, "event": "key", "key": "escape", "state": "up"}
  ])";

  auto r = testsupport::RunCommand("timeout 60 " + std::string(GH_BINARY_DIR) + "/gamehost run --app " +
                                   (root / "app").string() + " --data " + (root / "data").string() + " --events " +
                                   (root / "events.json").string() + " 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("outside false"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("resource true"), std::string::npos) << r.output;
  // Escape while the video played, then the end (which unloaded the bundle).
  EXPECT_NE(r.output.find("video over 1"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("video over 2"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("abUnLoad"), std::string::npos) << r.output;
  EXPECT_TRUE(fs::exists(root / "data" / "video" / "intro.mp4"));
  EXPECT_FALSE(fs::exists(root / "data" / "intro.mp4"));
  fs::remove_all(root);
}

}  // namespace

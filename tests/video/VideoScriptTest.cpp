// The script-visible Video component on a booted host: bundles and downloads into the
// data directory's video folder, the end, error, Escape, pause and time-out paths of
// endCallback, and the bundle's release.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/AssetBundle.h"
#include "engine/frame/Input.h"
#include "engine/frame/Time.h"
#include "engine/render/VideoPlayer.h"
#include "support/FileBytes.h"
#include "support/HostFixture.h"
#include "support/HttpTestServer.h"
#include "support/VideoClips.h"
#include "util/Util.h"
#include "video/Video.h"

namespace {

namespace fs = std::filesystem;

// Main does nothing, so the fixture has to call MakeVideo itself. The globals video and ended are
// what the tests drive and read back from C++.
constexpr const char* kMain = R"(
function Main() end
ended = 0
function OnOver() ended = ended + 1 end
function MakeVideo()
  local go = EngineApi.GameObject.New("video")
  video = Video.Add(go)
  video:Init()
  video:SetVideoPlayer()
end
)";

// Boots a host on the script above and holds the same component from both sides: the Lua global
// video and the C++ pointer video_. Tests give orders through Lua, advance time with Step or
// StepUntil, then check the Lua counter, the component's fields, the log and the files on disk.
class VideoScriptTest : public testsupport::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    // The order matters: the script must be on disk before the boot, and MakeVideo must have run
    // before Find can see the object.
    WriteScript("Main.lua", kMain);
    Boot(2);
    Run("MakeVideo()");
    video_ = engine::GameObject::Find("video")->GetComponent<Video>();
    ASSERT_TRUE(video_);
  }

  // A clip of `seconds` at 10 frames a second, small and quick to make.
  fs::path MakeClip(const std::string& name, double seconds = 1) {
    // The prefix keeps this source clip apart from the plain name, which tests expect to be absent
    // from the data directory's root.
    const fs::path file = DataDir() / ("made-" + name);
    // An ASSERT cannot be used here, since it returns without a value and this function returns a
    // path.
    EXPECT_TRUE(testsupport::MakeClip(file, testsupport::kClipKinds[0], seconds, 10, 32, 32));
    return file;
  }

  // Packs `clip` as the video bundle of `name` where Util.GetAssetBundlePath finds it.
  void MakeBundle(const std::string& name, const fs::path& clip) {
    engine::AssetBundleBuilder builder;
    builder.Add(name, testsupport::ReadFile(clip.string()), "bytes");
    const fs::path path = AppDir() / "StreamingAssets" / ("video/" + name + ".abpak");
    fs::create_directories(path.parent_path());
    builder.Write(path.string());
    // The lookup is asked for "Video/" while the file lies under "video/", so this also checks
    // that the difference in case is bridged.
    ASSERT_EQ(GameHost::Util::GetAssetBundlePath("Video/" + name + ".abpak"), path.string());
  }

  // Steps frames, letting the decoder keep up with the fake clock (which runs far ahead
  // of real time): a preparation gets its first frame, a playback the frames due next.
  void Step(int frames) {
    for (int i = 0; i < frames; ++i) {
      // Without a component, as after the destroy test resets video_, or without a player, the
      // wait is skipped and the frame still runs.
      if (auto player = video_ ? video_->videoPlayer : nullptr)
        player->WaitDecodedThrough(player->isPlaying() ? player->time() + FrameTime() : 0, 20);
      RunFrames(1);
    }
  }
  // Steps until `done` (a Lua expression) holds, at most `frames` frames.
  bool StepUntil(const std::string& done, int frames = 600) {
    // The condition is checked before each step, so one that already holds costs no frame. The
    // check after the loop covers the last step. At the default frame time, 600 frames are 20
    // seconds of engine time.
    for (int i = 0; i < frames; ++i) {
      if (Eval<bool>(done)) return true;
      Step(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // downloads run in real time
    }
    return Eval<bool>(done);
  }

  double FrameTime() const { return frameTime_; }
  // Sets both clocks together: Step uses frameTime_ to decide how far the decoder must be, so it
  // has to equal the engine's delta.
  void SetFrameTime(double seconds) {
    frameTime_ = seconds;
    engine::Engine::Instance().SetFakeDeltaTime(seconds);
  }

  std::shared_ptr<Video> video_;
  double frameTime_ = 1.0 / 30;
};

TEST_F(VideoScriptTest, ABundledVideoPlaysToItsEndAndCallsEndOnceAfterTheBundleIsReleased) {
  MakeBundle("intro.mp4", MakeClip("intro.mp4"));
  ASSERT_TRUE(Eval<bool>("video:SetVideoResource('intro.mp4')"));
  EXPECT_TRUE(fs::exists(DataDir() / "video" / "intro.mp4"));
  EXPECT_FALSE(fs::exists(DataDir() / "intro.mp4"));
  // The callback writes to the same log as the unload, which lets the order of the two be compared
  // below.
  Run("video:PlayVideo(function() ended = ended + 1 LuaLogger.Log('end called') end)");
  ASSERT_TRUE(StepUntil("ended > 0"));
  EXPECT_EQ(Eval<int>("ended"), 1);
  // The bundle was released before the script heard of the end.
  std::vector<std::string> lines;
  for (const auto& e : engine::Log::Entries())
    if (e.text == "abUnLoad" || e.text == "end called") lines.push_back(e.text);
  EXPECT_EQ(lines, (std::vector<std::string>{"abUnLoad", "end called"}));
  // One more second of engine time, in which a repeated call would show up.
  Step(30);
  EXPECT_EQ(Eval<int>("ended"), 1);
  EXPECT_FALSE(video_->isPlayVideo);
}

TEST_F(VideoScriptTest, TheLoaderGetsTheRenderTextureOnceWithTheScaleFill) {
  MakeBundle("intro.mp4", MakeClip("intro.mp4", 2));
  auto loader = std::make_shared<engine::ui::UIObject>(engine::ui::ObjectKind::Loader, "loader");
  video_->SetGLoader(loader);
  EXPECT_EQ(loader->fill(), engine::ui::UIObject::Fill::Scale);
  ASSERT_TRUE(Eval<bool>("video:SetVideoResource('intro.mp4')"));
  Run("video:PlayVideo(OnOver)");
  ASSERT_TRUE(StepUntil("video ~= nil", 1));
  for (int i = 0; i < 200 && !video_->playing; ++i) Step(1);
  Step(2);
  ASSERT_EQ(loader->texture(), video_->rTexture);
  // The texture takes its width from the screen, not from the clip.
  EXPECT_EQ(video_->rTexture->width(), engine::Screen::width());
  EXPECT_EQ(video_->rTexture->depthBits(), 24);
  // Frames reach the texture the loader shows.
  EXPECT_GE(video_->videoPlayer->frame(), 0);
}

TEST_F(VideoScriptTest, EscapeCallsEndWhilePlaybackGoesOnAndTheEndCallsItAgain) {
  // Two seconds of video leave plenty to play after the two frames spent on the key press.
  MakeBundle("intro.mp4", MakeClip("intro.mp4", 2));
  ASSERT_TRUE(Eval<bool>("video:SetVideoResource('intro.mp4')"));
  Run("video:PlayVideo(OnOver)");
  for (int i = 0; i < 200 && !video_->playing; ++i) Step(1);
  ASSERT_TRUE(video_->playing);
  engine::Input::InjectKey("escape", true);
  Step(1);
  // The key goes down for one frame and up in the next, and the pair must count as a single call.
  engine::Input::InjectKey("escape", false);
  Step(1);
  EXPECT_EQ(Eval<int>("ended"), 1);
  EXPECT_TRUE(video_->playing);
  ASSERT_TRUE(StepUntil("ended == 2"));
  EXPECT_FALSE(video_->playing);
}

TEST_F(VideoScriptTest, AVideoLongerThanTheTimeOutIsCutWithoutCallingEnd) {
  // 125 seconds at one frame a second; each engine frame here is half a second.
  const fs::path clip = DataDir() / "long.mp4";
  // Made directly, because the MakeClip helper fixes the rate at 10 frames a second, and 125
  // seconds must outlast the 120 second limit checked below.
  ASSERT_TRUE(testsupport::MakeClip(clip, testsupport::kClipKinds[0], 125, 1, 16, 16));
  MakeBundle("long.mp4", clip);
  // At half a second a frame the limit is reached after about 240 steps, within the loop's 400; at
  // 1/30 it would take 3600.
  SetFrameTime(0.5);
  ASSERT_TRUE(Eval<bool>("video:SetVideoResource('long.mp4')"));
  Run("video:PlayVideo(OnOver)");
  for (int i = 0; i < 200 && !video_->playing; ++i) Step(1);
  ASSERT_TRUE(video_->playing);
  const double start = video_->startTime;
  for (int i = 0; i < 400 && video_->playing; ++i) Step(1);
  EXPECT_FALSE(video_->playing);
  // The tolerance is one frame, since the limit can only be noticed when a frame runs.
  EXPECT_NEAR(engine::Time::time() - start, 120, 0.5 + 1e-9);
  // Ten more seconds pass the 125 second mark, where the clip would have ended by itself, so a
  // late call would be seen.
  Step(20);
  EXPECT_EQ(Eval<int>("ended"), 0);
}

TEST_F(VideoScriptTest, AMissingVideoBundleIsFalseAndLogsItsName) {
  EXPECT_FALSE(Eval<bool>("video:SetVideoResource('nothing.mp4')"));
  // The message is Chinese for a failure to load the video resource, followed by the file name.
  EXPECT_TRUE(Logged("加载视频资源失败,文件名:nothing.mp4"));
}

TEST_F(VideoScriptTest, NamesThatLeaveTheVideoFolderAreRefused) {
  MakeBundle("intro.mp4", MakeClip("intro.mp4"));
  for (const char* name : {"../intro.mp4", "a/b.mp4", "..", ""}) {
    // The messages for ".." and the empty name are the beginning of the one for "../intro.mp4", so
    // an older entry could be mistaken for a new one.
    engine::Log::ClearEntries();
    EXPECT_FALSE(Eval<bool>(std::string("video:SetVideoResource('") + name + "')")) << name;
    EXPECT_TRUE(Logged(std::string("加载视频资源失败,文件名:") + name)) << name;
  }
  EXPECT_FALSE(fs::exists(DataDir().parent_path() / "intro.mp4"));
}

TEST_F(VideoScriptTest, StopVideoTwiceLogsTheUnloadOnce) {
  MakeBundle("intro.mp4", MakeClip("intro.mp4"));
  ASSERT_TRUE(Eval<bool>("video:SetVideoResource('intro.mp4')"));
  // The bundle is held from SetVideoResource on, so the first stop releases it although nothing
  // was played, and the second finds nothing left to release.
  Run("video:StopVideo() video:StopVideo()");
  int count = 0;
  for (const auto& e : engine::Log::Entries()) count += e.text == "abUnLoad";
  EXPECT_EQ(count, 1);
}

TEST_F(VideoScriptTest, APlayerErrorStopsAndCallsEnd) {
  fs::create_directories(DataDir() / "video");
  testsupport::WriteAll(DataDir() / "video" / "bad.mp4", {'n', 'o', 't', ' ', 'a', ' ', 'v', 'i', 'd', 'e', 'o'});
  // SetUrl goes round bundles and downloads, so the error can come only from the player opening a
  // file of plain text.
  Run("video:SetUrl('" + (DataDir() / "video" / "bad.mp4").string() + "') video:PlayVideo(OnOver)");
  ASSERT_TRUE(StepUntil("ended == 1", 300));
  EXPECT_FALSE(video_->isPlayVideo);
  Step(10);
  EXPECT_EQ(Eval<int>("ended"), 1);
}

TEST_F(VideoScriptTest, PausingTheApplicationCallsEnd) {
  Run("video:PlayVideo(OnOver)");
  // No frame runs between this call and the check, so endCallback has to be called within the
  // pause itself. Resuming must not call it again.
  engine::Engine::Instance().SendApplicationPause(true);
  EXPECT_EQ(Eval<int>("ended"), 1);
  engine::Engine::Instance().SendApplicationPause(false);
  EXPECT_EQ(Eval<int>("ended"), 1);
}

TEST_F(VideoScriptTest, DestroyingTheComponentReleasesEndCallback) {
  // A table with weak values does not keep f alive, so weak[1] shows whether something else still
  // does. Clearing the local f leaves the component as the holder.
  Run(R"(
    weak = setmetatable({}, {__mode = 'v'})
    local f = function() end
    weak[1] = f
    video:PlayVideo(f)
    f = nil
    collectgarbage() collectgarbage())");
  EXPECT_TRUE(Eval<bool>("weak[1] ~= nil"));  // held while the component lives
  engine::Destroy(video_->gameObjectPtr().get());
  // video_ is a shared owner, so it has to let go as well before the component can be freed.
  video_.reset();
  Step(2);
  Run("collectgarbage() collectgarbage()");
  EXPECT_TRUE(Eval<bool>("weak[1] == nil"));
}

// Adds an HTTP server to the booted host, with one address that serves a real clip and one that
// answers 302 without a target.
class VideoDownloadTest : public VideoScriptTest {
 protected:
  void SetUp() override {
    VideoScriptTest::SetUp();
    // The clip is read before the server starts, because the handler uses clip_ while serving
    // requests.
    clip_ = testsupport::ReadFile(MakeClip("clip.mp4").string());
    server_ = std::make_unique<testsupport::HttpTestServer>([this](httplib::Server& s) {
      s.Get("/clip.mp4", [this](const httplib::Request&, httplib::Response& res) { res.set_content(clip_, "video/mp4"); });
      // Not 2xx, yet no HTTP error: a body that is no video file.
      s.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_content("moved", "text/plain");
      });
    });
  }
  std::string clip_;
  // Declared after clip_ and therefore destroyed before it, so the bytes outlive the server that
  // hands them out.
  std::unique_ptr<testsupport::HttpTestServer> server_;
};

TEST_F(VideoDownloadTest, ADownloadedVideoIsWrittenWholeIntoTheVideoFolderAndPlays) {
  // "version.txt" is only a video's name here: the content's own version file stays.
  WriteFile(DataDir() / "version.txt", "Version=1.2.3");
  Run("video:DownLoadAndPlay('" + server_->Url("/clip.mp4") + "', 'version.txt', OnOver)");
  ASSERT_TRUE(StepUntil("ended == 1"));
  EXPECT_EQ(testsupport::ReadFile((DataDir() / "video" / "version.txt").string()), clip_);
  EXPECT_EQ(testsupport::ReadFile((DataDir() / "version.txt").string()), "Version=1.2.3");
  EXPECT_FALSE(fs::exists(DataDir() / "video" / "version.txt.download"));
  // The player is given the local copy, not the server's address.
  EXPECT_EQ(video_->videoPlayer->url(), (DataDir() / "video" / "version.txt").string());
}

// One row of the failure table; name becomes the end of the test's name, so it must be unique and
// made of letters, digits or underscores.
struct FailedDownload {
  const char* name;
  const char* path;
  const char* fileName;
  const char* reason;  // in the logged error
};

class VideoDownloadFailure : public VideoDownloadTest, public ::testing::WithParamInterface<FailedDownload> {};

// An earlier file and address are put in place first, so that a failed download can be shown to
// change neither. The ten extra frames after the first call would reveal a second one.
TEST_P(VideoDownloadFailure, CallsEndOnceAndLeavesTheEarlierFileAndAddressAlone) {
  fs::create_directories(DataDir() / "video");
  WriteFile(DataDir() / "video" / "intro.mp4", "earlier");
  Run("video:SetUrl('earlier-address')");
  Run("video:DownLoadAndPlay('" + server_->Url(GetParam().path) + "', '" + GetParam().fileName + "', OnOver)");
  ASSERT_TRUE(StepUntil("ended == 1", 300));
  Step(10);
  EXPECT_EQ(Eval<int>("ended"), 1);
  EXPECT_FALSE(video_->isPlayVideo);
  EXPECT_EQ(video_->videoPlayer->url(), "earlier-address");
  EXPECT_EQ(testsupport::ReadFile((DataDir() / "video" / "intro.mp4").string()), "earlier");
  // From the video folder, "../evil.mp4" would end up exactly here.
  EXPECT_FALSE(fs::exists(DataDir() / "evil.mp4"));
  EXPECT_FALSE(fs::exists(DataDir() / "video" / "intro.mp4.download"));
  EXPECT_TRUE(Logged("Video: downloading"));
  EXPECT_TRUE(Logged(GetParam().reason)) << GetParam().reason;
}

// The last row uses an address that works, so its failure can come only from the file name.
const FailedDownload kFailedDownloads[] = {
    {"NotFound", "/status/404", "intro.mp4", "404"},
    {"ServerError", "/status/500", "intro.mp4", "500"},
    {"RedirectWithoutATarget", "/moved", "intro.mp4", "HTTP status 302"},
    {"NameLeavesTheFolder", "/clip.mp4", "../evil.mp4", "not a plain file name"},
};

INSTANTIATE_TEST_SUITE_P(Downloads, VideoDownloadFailure, ::testing::ValuesIn(kFailedDownloads),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST_F(VideoScriptTest, AddOnNilGivesNilWithoutTouchingAnObject) {
  // The comparison is made in Lua, so Add has to return nil rather than raise an error.
  EXPECT_TRUE(Eval<bool>("Video.Add(nil) == nil"));
}

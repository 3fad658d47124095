// The video player on clips that ffmpeg makes for each test: real durations and sizes,
// frames that follow engine time into the render texture, the end event at the end and
// the error event (and no crash) for damaged files.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/version_major.h>
}

#include <chrono>
#include <cmath>
#include <thread>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/frame/Time.h"
#include "engine/render/VideoPlayer.h"
#include "engine/scene/GameObject.h"
#include "support/Command.h"
#include "support/VideoClips.h"
#include "EngineTestSupport.h"

namespace {

using engine::render::RenderTexture;
using engine::render::VideoPlayer;

constexpr double kFrameTime = 0.1;  // engine seconds a frame in these tests
constexpr double kWait = 20;         // longest real wait for the decoder, seconds

class VideoPlayerTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    eng().SetFakeDeltaTime(kFrameTime);
  }

  std::shared_ptr<VideoPlayer> MakePlayer(const std::filesystem::path& file, int width = 64, int height = 32) {
    go_ = engine::GameObject::Create("video");
    auto player = go_->AddComponent<VideoPlayer>();
    texture_ = std::make_shared<RenderTexture>(width, height, 24);
    player->SetTargetTexture(texture_);
    player->SetUrl(file.string());
    player->SetHandlers({.prepared = [this] { events_.push_back("prepared"); },
                         .finished = [this] { events_.push_back("finished"); },
                         .error = [this](const std::string& m) { events_.push_back("error"); error_ = m; }});
    return player;
  }

  // Steps engine frames, letting the decoder catch up before each, until `done` or
  // `maxFrames` frames.
  template <class Done>
  void RunUntil(VideoPlayer& player, Done done, int maxFrames = 400) {
    for (int i = 0; i < maxFrames && !done(); ++i) {
      player.WaitDecodedThrough(player.time() + kFrameTime, kWait);
      eng().RunFrames(1);
    }
  }

  bool Has(const std::string& event) const { return std::find(events_.begin(), events_.end(), event) != events_.end(); }

  enginetest::TempDir dir_;
  std::shared_ptr<engine::GameObject> go_;
  std::shared_ptr<RenderTexture> texture_;
  std::vector<std::string> events_;
  std::string error_;
};

class VideoFormats : public VideoPlayerTest, public ::testing::WithParamInterface<testsupport::ClipKind> {};

TEST_P(VideoFormats, PlaysToTheEndWithTheClipsRealDurationAndSize) {
  const auto clip = dir_.path() / GetParam().name;
  ASSERT_TRUE(testsupport::MakeClip(clip, GetParam(), 2, 25, 160, 96));
  auto player = MakePlayer(clip);
  player->Prepare();
  RunUntil(*player, [&] { return player->isPrepared() || Has("error"); });
  ASSERT_EQ(events_, std::vector<std::string>{"prepared"}) << error_;
  EXPECT_EQ(player->info().width, 160);
  EXPECT_EQ(player->info().height, 96);
  EXPECT_NEAR(player->info().duration, 2.0, 0.05);
  EXPECT_NEAR(player->info().frameRate, 25.0, 0.01);

  player->Play();
  const double start = engine::Time::time();
  RunUntil(*player, [&] { return Has("finished") || Has("error"); });
  EXPECT_EQ(events_, (std::vector<std::string>{"prepared", "finished"})) << error_;
  // The end comes when the last frame (49, shown at 1.96 s) has had its 40 ms.
  EXPECT_NEAR(engine::Time::time() - start, 2.0, kFrameTime + 1e-9);
  EXPECT_EQ(player->decodedFrames(), 0);  // the worker is gone after the end
  EXPECT_FALSE(player->isPlaying());
}

INSTANTIATE_TEST_SUITE_P(Clips, VideoFormats, ::testing::ValuesIn(testsupport::kClipKinds),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           return n.substr(n.find('.') + 1);
                         });

TEST_F(VideoPlayerTest, FramesFollowEngineTime) {
  const auto clip = dir_.path() / "clip.mp4";
  ASSERT_TRUE(testsupport::MakeClip(clip, testsupport::kClipKinds[0], 3, 25));
  auto player = MakePlayer(clip);
  player->Play();  // prepares first; the clock starts with the first frame
  RunUntil(*player, [&] { return player->isPlaying(); });
  ASSERT_TRUE(player->isPlaying()) << error_;
  int64_t last = -1;
  for (int step = 0; step < 25; ++step) {
    player->WaitDecodedThrough(player->time() + kFrameTime, kWait);
    eng().RunFrames(1);
    const double t = player->time();
    // The newest frame whose time has come: frame n is shown from n/25 s to (n+1)/25 s.
    EXPECT_EQ(player->frame(), static_cast<int64_t>(std::floor(t * 25 + 1e-6))) << "at " << t;
    EXPECT_LE(player->frameTime(), t + 1e-9);
    EXPECT_GT(player->frame(), last);
    last = player->frame();
  }
  // A frame of 0.1 s passes 2.5 frames of the clip: the skipped ones were dropped.
  EXPECT_EQ(last, 62);
}

// The worker converts into buffers it made once; the texture and the ring only trade them,
// so playing allocates nothing per frame.
TEST_F(VideoPlayerTest, FramesTradeAFewPixelBuffersWithTheTexture) {
  const auto clip = dir_.path() / "clip.mp4";
  ASSERT_TRUE(testsupport::MakeClip(clip, testsupport::kClipKinds[0], 3, 25));
  auto player = MakePlayer(clip);
  player->Play();
  std::set<const uint8_t*> buffers;
  int64_t shown = 0;
  RunUntil(*player, [&] {
    if (player->frame() >= 0) {
      buffers.insert(texture_->Pixels().data());
      ++shown;
    }
    return Has("finished") || Has("error");
  });
  EXPECT_EQ(events_, (std::vector<std::string>{"prepared", "finished"})) << error_;
  EXPECT_GE(shown, 25);
  EXPECT_LE(buffers.size(), VideoPlayer::kQueuedFrames + 1);
}

TEST_F(VideoPlayerTest, TheTextureHoldsTheFramesColours) {
  const auto clip = dir_.path() / "blue.mp4";
  ASSERT_TRUE(testsupport::MakeClip(clip, testsupport::kClipKinds[0], 1, 25, 160, 96, "color=c=0x2050d0"));
  auto player = MakePlayer(clip, 32, 16);
  player->Play();
  RunUntil(*player, [&] { return player->frame() >= 0 || Has("error"); });
  ASSERT_GE(player->frame(), 0) << error_;
  const auto pixels = texture_->Pixels();
  for (size_t at : {size_t{0}, pixels.size() / 2, pixels.size() - 4}) {
    EXPECT_NEAR(pixels[at + 0], 0x20, 6);
    EXPECT_NEAR(pixels[at + 1], 0x50, 6);
    EXPECT_NEAR(pixels[at + 2], 0xd0, 6);
    EXPECT_EQ(pixels[at + 3], 255);
  }
}

// Damaged or foreign files: the error event, once, never the prepared or end event.
struct BrokenFile {
  const char* name;
  void (*make)(const std::filesystem::path& dir, const std::filesystem::path& out);
};

void MakeGood(const std::filesystem::path& dir, int kind) {
  ASSERT_TRUE(testsupport::MakeClip(dir / testsupport::kClipKinds[kind].name, testsupport::kClipKinds[kind]));
}

const BrokenFile kBrokenFiles[] = {
    {"TruncatedMp4", [](const auto& dir, const auto& out) {
       MakeGood(dir, 0);
       testsupport::Truncate(dir / "clip.mp4", out, 0.5);
     }},
    {"TruncatedWebm", [](const auto& dir, const auto& out) {
       MakeGood(dir, 1);
       testsupport::Truncate(dir / "clip.webm", out, 0.5);
     }},
    {"TruncatedMkv", [](const auto& dir, const auto& out) {
       MakeGood(dir, 3);
       testsupport::Truncate(dir / "clip.mkv", out, 0.6);
     }},
    {"TruncatedAvi", [](const auto& dir, const auto& out) {
       MakeGood(dir, 2);
       testsupport::Truncate(dir / "clip.avi", out, 0.5);
     }},
    {"CorruptMkvFrames", [](const auto& dir, const auto& out) {
       MakeGood(dir, 3);
       testsupport::Corrupt(dir / "clip.mkv", out, 0.2);
     }},
    {"CorruptMp4Head", [](const auto& dir, const auto& out) {
       MakeGood(dir, 0);
       testsupport::Corrupt(dir / "clip.mp4", out, 0.0);
     }},
    {"Missing", [](const auto&, const auto&) {}},
    {"Empty", [](const auto&, const auto& out) { testsupport::WriteAll(out, {}); }},
    {"Text", [](const auto&, const auto& out) {
       const std::string text = "#EXTM3U\n#EXTINF:1,\n/etc/passwd\n";
       testsupport::WriteAll(out, std::vector<char>(text.begin(), text.end()));
     }},
};

class BrokenVideo : public VideoPlayerTest, public ::testing::WithParamInterface<BrokenFile> {};

TEST_P(BrokenVideo, RaisesTheErrorEventAndStops) {
  const auto file = dir_.path() / "broken.bin";
  GetParam().make(dir_.path(), file);
  auto player = MakePlayer(file);
  player->Play();
  RunUntil(*player, [&] { return Has("error") || Has("finished"); });
  EXPECT_EQ(events_.back(), "error");
  EXPECT_FALSE(Has("finished"));
  EXPECT_FALSE(error_.empty());
  EXPECT_FALSE(player->isPlaying());
  eng().RunFrames(3);
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "error"), 1);
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenVideo, ::testing::ValuesIn(kBrokenFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoPlayerTest, DecodesOnlyAFewFramesAheadOfPlayback) {
  const auto clip = dir_.path() / "clip.mp4";
  ASSERT_TRUE(testsupport::MakeClip(clip, testsupport::kClipKinds[0], 4, 25));
  auto player = MakePlayer(clip);
  player->Prepare();
  for (int i = 0; i < 2000 && !player->isPrepared(); ++i) {
    eng().RunFrames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(player->isPrepared());
  // Not playing: the worker fills its queue and waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(player->decodedFrames(), static_cast<int64_t>(VideoPlayer::kQueuedFrames));
}

TEST_F(VideoPlayerTest, StopAndDestroyWhilePlayingEndQuietly) {
  const auto clip = dir_.path() / "clip.webm";
  ASSERT_TRUE(testsupport::MakeClip(clip, testsupport::kClipKinds[1], 3, 25));
  auto player = MakePlayer(clip);
  player->Play();
  RunUntil(*player, [&] { return player->frame() >= 3; });
  player->Stop();
  EXPECT_FALSE(player->isPlaying());
  EXPECT_EQ(player->frame(), -1);
  player->Play();  // again from the start
  RunUntil(*player, [&] { return player->frame() >= 2; });
  EXPECT_GE(player->frame(), 2);
  engine::Destroy(go_.get());
  eng().RunFrames(2);
  EXPECT_FALSE(Has("error"));
  EXPECT_FALSE(Has("finished"));
}

// FFmpeg's libraries are opened on the first video: a libavformat of that name without its
// functions (a stand-in first on the library path, in a run of this test alone) is the
// player's error event with the reason, and nothing else happens.
TEST_F(VideoPlayerTest, LibrariesThatCannotBeLoadedAreThePlayersError) {
  if (!std::getenv("GH_VIDEO_STAND_IN_CHILD")) {
    std::filesystem::create_directories(dir_.path() / "lib");
    std::filesystem::create_symlink("/lib/x86_64-linux-gnu/libz.so.1",
                                    dir_.path() / "lib" / ("libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR)));
    auto r = testsupport::RunCommand(
        "GH_VIDEO_STAND_IN_CHILD=1 LD_LIBRARY_PATH=" + (dir_.path() / "lib").string() + " " +
        std::filesystem::read_symlink("/proc/self/exe").string() +
        " --gtest_filter=VideoPlayerTest.LibrariesThatCannotBeLoadedAreThePlayersError 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
    return;
  }
  // The libraries are opened before the file is read (ffmpeg, which makes clips, would
  // find the stand-in too).
  auto player = MakePlayer(dir_.path() / "intro.mp4");
  player->Play();
  RunUntil(*player, [&] { return Has("error") || Has("finished"); });
  EXPECT_EQ(events_, std::vector<std::string>{"error"});
  EXPECT_NE(error_.find("missing symbol"), std::string::npos) << error_;
  EXPECT_NE(error_.find("libavformat.so."), std::string::npos) << error_;
}

}  // namespace

#pragma once
// The engine's video player: a component that plays one video file into a render texture.
//
//   auto player = go->AddComponent<engine::render::VideoPlayer>();
//   player->SetTargetTexture(texture);
//   player->SetUrl("/data/video/intro.mp4");
//   player->SetHandlers({.prepared = ..., .finished = ..., .error = ...});
//   player->Prepare();            // open, probe and open the decoder on a worker thread
//   ... once prepared: player->Play();
//
// Decoding runs on the player's own worker thread, with FFmpeg's frame threads (one core
// is left to the game thread). The worker converts each frame to RGBA of the target
// texture's size and keeps a few of them ahead in a small ring (kQueuedFrames slots).
// Every frame (Update, game thread) the player shows the newest decoded frame whose time
// has come: playback time is engine time (scaled) since Play. The game thread never waits
// for the worker: the ring is handed over with atomics (one writer, one reader), its pixel
// buffers are made once and then only swapped with the texture's, and the worker is woken
// without a lock. The handlers run on the game
// thread, from Update: `prepared` once the first frame is decoded, `finished` once the last
// frame has had its time, `error` when the file cannot be opened or decoded (the player
// then stops). The container is probed by FFmpeg itself; files whose frames are larger
// than kMaxPixels, or longer than kMaxFileBytes, are refused.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/render/RenderTexture.h"
#include "engine/scene/Component.h"

namespace engine::render {

// What the prepared file holds (the video stream the player decodes).
struct VideoInfo {
  int width = 0;
  int height = 0;
  double duration = 0;   // seconds: the container's, else the stream's
  double frameRate = 0;  // frames per second (average), 0 when unknown
  std::string format;    // the container format FFmpeg found, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
  std::string codec;     // e.g. "h264"
};

class VideoPlayer : public Component {
 public:
  static constexpr size_t kQueuedFrames = 3;
  static constexpr int64_t kMaxPixels = 4096LL * 4096;
  static constexpr int64_t kMaxFileBytes = 1LL << 31;

  struct Handlers {
    std::function<void()> prepared;
    std::function<void()> finished;
    std::function<void(const std::string& message)> error;
  };

  VideoPlayer();
  ~VideoPlayer() override;
  const char* TypeName() const override { return "VideoPlayer"; }

  // The file to play (a path; "file://" before it is accepted). Takes effect at the next Prepare.
  void SetUrl(std::string url);
  const std::string& url() const { return url_; }
  // Where frames go; without one, frames are decoded and timed but not converted.
  void SetTargetTexture(std::shared_ptr<RenderTexture> texture);
  const std::shared_ptr<RenderTexture>& targetTexture() const { return target_; }
  void SetHandlers(Handlers handlers);

  // Starts preparing the current address (stopping what played before).
  void Prepare();
  // Starts playback at engine time now; prepares first when not prepared yet (playback
  // then begins with the first frame once it is decoded).
  void Play();
  // Stops playback and the worker; frames already shown stay in the texture.
  void Stop();

  bool isPrepared() const { return prepared_; }
  bool isPlaying() const { return playing_; }
  // Valid once prepared.
  const VideoInfo& info() const { return info_; }
  // Playback time in seconds (0 before Play).
  double time() const;
  // Index of the frame shown last (0 the first), -1 when none yet; its presentation time.
  int64_t frame() const { return shownFrame_; }
  double frameTime() const { return shownTime_; }
  // Frames decoded in this playback so far (including those not yet shown).
  int64_t decodedFrames() const;

  // Blocks until the worker has decoded every frame due by playback time `seconds` (or
  // the end, or an error), at most `timeoutSeconds`, dropping the frames due by then that a
  // later one hides. For drivers that step engine time faster than real time (tests,
  // offline tools), on the thread that runs Update; a game never needs it.
  bool WaitDecodedThrough(double seconds, double timeoutSeconds);

  void Update() override;
  void OnDestroy() override;

 private:
  struct Frame {
    int64_t index = 0;
    double time = 0;
    std::vector<uint8_t> pixels;  // target-sized RGBA, empty without a target
  };
  // Shared with the worker thread. The ring's slots from `head` to `tail` hold decoded
  // frames: the worker alone fills the slot at `tail` and then moves `tail`; the game
  // thread alone takes the slot at `head` and then moves `head`.
  struct Shared {
    std::atomic<bool> stop{false};      // also read by FFmpeg's interrupt callback
    std::atomic<bool> prepared{false};  // the first frame is in the ring; `info` is set
    std::atomic<bool> ended{false};     // no frame comes after those in the ring
    std::atomic<bool> failed{false};    // the worker ended on `error`
    std::string error;
    VideoInfo info;
    std::array<Frame, kQueuedFrames> ring;
    std::atomic<uint64_t> head{0};
    std::atomic<uint64_t> tail{0};
    std::atomic<int64_t> decoded{0};
    std::atomic<double> decodedTime{-1};  // presentation time of the newest decoded frame
    // Bumped on every change above; the worker waits on it for a free slot.
    std::atomic<uint32_t> changes{0};
    // Only for WaitDecodedThrough, which needs a time-out: the worker notifies it after
    // each change. The game thread never takes this lock.
    std::mutex waitMutex;
    std::condition_variable waitChanged;

    Frame& slot(uint64_t at) { return ring[at % kQueuedFrames]; }
    // After a change by the game thread (wakes the worker).
    void Signal();
    // After a change by the worker (wakes WaitDecodedThrough too).
    void SignalFromWorker();
  };

  void StopWorker();
  static void Decode(std::shared_ptr<Shared> shared, std::string path, int targetWidth, int targetHeight);

  std::string url_;
  std::shared_ptr<RenderTexture> target_;
  Handlers handlers_;
  std::shared_ptr<Shared> shared_;
  std::thread worker_;
  VideoInfo info_;
  bool prepared_ = false;
  bool playing_ = false;
  bool playRequested_ = false;
  bool preparedSignalled_ = false;
  double startTime_ = 0;
  int64_t shownFrame_ = -1;
  double shownTime_ = 0;
};

}  // namespace engine::render

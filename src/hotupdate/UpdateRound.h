#pragma once
// One round of the content update, run as one frame task whose steps follow each other:
//   URL list -> version decision -> file list and scan -> confirmation -> downloads
//     -> finishing step (manifest, AppConst.Version)
// and ending in an outcome: start the game, the new-package box, or the failure box with
// its message key. A round holds everything it works on (lists, counters, the version
// record, the comparison, the digest cache, the transfers in flight); stopping it is
// dropping its task and then the round, which stops its transfers.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/frame/FrameTask.h"
#include "hotupdate/DigestCache.h"
#include "hotupdate/DownloadQueue.h"
#include "hotupdate/FileListCompare.h"
#include "hotupdate/UpdateLists.h"

namespace GameHost {
class HotUpdateUI;
}

namespace GameHost::hotupdate {

struct RoundOutcome {
  enum class Kind {
    Start,       // the content is current: start the game
    NewPackage,  // the application package is too old: the new-package box
    Failed,      // the failure box, whose retry starts a fresh round
    Ended,       // the round ends without a box (logged)
  };
  Kind kind = Kind::Ended;
  std::string text;        // NewPackage: the box's text; Failed: the message key
  std::string packageUrl;  // NewPackage: the new application package's address
};

class UpdateRound {
 public:
  struct Options {
    std::shared_ptr<HotUpdateUI> screen;  // may be null
    bool compare = true;                  // false: the finishing step only
    bool autoConfirm = false;             // `--yes`: the confirmation box is answered at once
    std::function<void()> contentInFlux;  // called when the content starts to change
    // What the last round's URL list gave: a list without this application's entry
    // leaves it as it was.
    UrlList urlList;
  };
  explicit UpdateRound(Options options);
  ~UpdateRound();
  UpdateRound(const UpdateRound&) = delete;
  UpdateRound& operator=(const UpdateRound&) = delete;

  // The round's steps; outcome() is set once it has returned.
  engine::FrameTask Run();
  const std::optional<RoundOutcome>& outcome() const { return outcome_; }

  // The confirmation box's button: true when this round was waiting for it (once).
  bool Confirm();
  bool AwaitingConfirmation() const { return awaitingConfirmation_; }
  // After its task was dropped: stops the transfers in flight (their partial bodies stay
  // for resuming) and the wait for the confirmation.
  void Stop();

  // What the round found and did, in the flow's terms.
  const std::string& newVersion() const { return newVersion_; }
  const UrlList& urlList() const { return urlList_; }
  const std::vector<DownloadRecord>& downloads() const { return downloads_; }  // list order
  int64_t needDownloadSize() const { return needDownloadSize_; }
  int64_t curDownloadSize() const { return curDownloadSize_; }
  int downloadCount() const { return downloadCount_; }
  // The downloads' queue, once the confirmation started them.
  const DownloadQueue* queue() const { return queue_.get(); }

  // Below this much free space (the device's measure) the failure box hotupdate_code_003 comes instead.
  static constexpr int64_t kMinDiskSpaceNeed = 100;

 private:
  static engine::FrameTask FetchList(std::shared_ptr<engine::WebRequest> request, std::string name,
                                     std::optional<std::string>& text);
  engine::FrameTask ReadUrlList();
  engine::FrameTask DecideVersion();
  engine::FrameTask CompareLists();
  engine::FrameTask AwaitConfirmation();
  engine::FrameTask Downloads();
  engine::FrameTask Finish();
  // Runs the queue until it is idle or failed.
  engine::FrameTask DrainQueue();
  // The queue's pass of a frame, then the screen's progress once for the files it took.
  void PumpQueue();
  void OnFileVerified(const DownloadRecord& record, const std::string& md5, const std::string& sha256);
  void End(RoundOutcome::Kind kind, std::string text = {}, std::string packageUrl = {});
  void Fail() { End(RoundOutcome::Kind::Failed, "hotupdate_code_005"); }
  void Status(const char* key);

  Options options_;
  std::optional<RoundOutcome> outcome_;
  bool contentUpdate_ = false;  // the version decision asks for the file list
  bool awaitingConfirmation_ = false;
  bool confirmed_ = false;
  std::string newVersion_;
  UrlList urlList_;
  std::vector<DownloadRecord> downloads_;
  int64_t needDownloadSize_ = 0;
  int64_t curDownloadSize_ = 0;
  int downloadCount_ = 0;
  int64_t shownDownloadSize_ = 0;  // what the screen's progress says
  CompareSettings compare_;
  DigestCache cache_;
  std::optional<DownloadRecord> versionRecord_;  // the data directory's version.txt, fetched last
  std::unique_ptr<DownloadQueue> queue_;
};

}  // namespace GameHost::hotupdate

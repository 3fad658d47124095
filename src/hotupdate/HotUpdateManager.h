#pragma once
// The hot update driver: at start-up it brings the installed content up to date, then
// opens the `updateFinished` gate and starts the game. The flow is a chain of frame
// tasks on this component while the update screen (HotUpdateUI) shows its progress:
//   CheckNet -> DownUrlList -> CheckVersionCanUpdate -> OnDecodeVersion
//     -> new-package box | OnUpdateResource (file list, scan, confirmation, downloads)
//     -> OnResourceInited (manifest, AppConst.Version, gate, game start)
// Downloads are written whole (temporary file, flush, rename) and verified by their
// listed digests before they are taken; the data directory's version.txt comes last.
// Each file gets a bounded number of attempts with growing back-off; the failure box is
// shown once per round and its retry starts a fresh round.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "binding/Binding.h"
#include "core/MonoSingleton.h"
#include "engine/frame/FrameTask.h"
#include "engine/http/WebRequest.h"
#include "hotupdate/DigestCache.h"
#include "hotupdate/FileListCompare.h"
#include "hotupdate/UpdateLists.h"

namespace GameHost {

class HotUpdateUI;

class HotUpdateManager : public MonoSingleton<HotUpdateManager> {
 public:
  using FileInfo = hotupdate::DownloadRecord;
  using UrlList = hotupdate::UrlList;

  // Fields, in the flow's terms. Sizes are 64-bit.
  std::vector<FileInfo> needDownloadDic;  // this round's files to download, in list order
  std::deque<FileInfo> waitDownloadTask;
  std::vector<FileInfo> curDownloadTask;
  int64_t needDownloadSize = 0;
  int64_t curDownloadSize = 0;
  int maxDownloadNum = 1;
  std::shared_ptr<HotUpdateUI> hotUpdateUI;
  std::string newVersion;
  UrlList urlList;
  int downloadCount = 0;
  int64_t minDiskSpaceNeed = 100;
  // False while a content update is under way.
  bool updateFinished = true;
  // True while a manager lives whose update is under way (the device bridge is made
  // with it: it drops network-change messages meanwhile).
  static bool UpdateRunning() { return HasInstance() && !Instance()->updateFinished; }

  // Starts the flow once (the boot calls it when Main starts; Init only binds the screen,
  // so a manager that a script or test made earlier does not run ahead of the boot).
  void Begin();

  // Part one: the URL list, the version decision.
  void CheckNet();
  engine::FrameTask DownUrlList();
  void CheckVersionCanUpdate();
  engine::FrameTask OnDecodeVersion();
  void NetworkTest(binding::LuaCallback func);
  engine::FrameTask UpdatePackageForNetworkTest(binding::LuaCallback func);
  void ClosePanel();

  // Part two: the file list, the downloads, the finishing step.
  engine::FrameTask OnUpdateResource();
  void UpdateResource();
  bool HasEnoughDiskSpace();
  void OnContinueUpdate();
  void ClickContinueUpdate() { OnContinueUpdate(); }
  void Download(const FileInfo& record);
  engine::FrameTask RealDownload(FileInfo record);
  void UpdateFailed(const std::string& error);
  engine::FrameTask OnResourceInited();
  void UpdateComplete();
  void ClearUpdateCache();
  void RebuildUpdatePackage();

  // Handed down by the boot: what starts the game once the content is current.
  static void SetGameStarter(std::function<void()> start);
  // `gamehost run --yes`: the confirmation box is answered at once.
  static void SetAutoConfirm(bool yes);

 protected:
  void Init() override;

 private:
  void Enqueue(FileInfo record);
  engine::FrameTask QueueDownloads();
  void OnFileVerified(const FileInfo& record, const std::string& md5, const std::string& sha256);
  void AllFilesVerified();
  void RoundFailed(const std::string& error);
  void AbortDownloads();
  void StartRoundTask(engine::FrameTask task);
  void StopRound();
  engine::FrameTask ReadPackageText(std::string name, std::string& text, std::string& error);
  void ShowFailure(const std::string& key);

  bool begun_ = false;
  std::vector<std::weak_ptr<engine::WebRequest>> inFlight_;  // this round's file requests
  std::vector<engine::TaskId> roundTasks_;  // every frame task this round started
  bool awaitingConfirmation_ = false;       // this round's confirmation box is up
  uint64_t round_ = 0;     // each CheckNet starts a new round; older tasks stand down
  bool roundFailed_ = false;
  uint64_t queueingRound_ = 0;  // the round whose confirmed records are still being queued
  bool checkSha256_ = false;
  std::optional<FileInfo> versionRecord_;  // the data directory's version.txt, fetched last
  hotupdate::CompareSettings compare_;
  hotupdate::DigestCache cache_;
};

// GameHost.HotUpdateManager for the scripts.
void BindHotUpdateManager(lua_State* L);

}  // namespace GameHost

#include "hotupdate/HotUpdateManager.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <sstream>
#include <unordered_set>
#include <utility>

#include "core/AppConst.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/base/Settings.h"
#include "engine/http/WebRequest.h"
#include "engine/platform/Application.h"
#include "engine/platform/PlayerPrefs.h"
#include "engine/scene/GameObject.h"
#include "hotupdate/ContentSignature.h"
#include "hotupdate/DataDirectory.h"
#include "hotupdate/DigestScan.h"
#include "hotupdate/HotUpdateUI.h"
#include "hotupdate/VersionDecision.h"
#include "resources/I18N_FixedTranslator.h"
#include "resources/ResourceManager.h"
#include "sdk/InteractManager.h"
#include "util/Util.h"

namespace fs = std::filesystem;

namespace GameHost {

namespace {

std::function<void()>& GameStarter() {
  static std::function<void()> start;
  return start;
}
bool g_autoConfirm = false;

// The "?v=" value of requests that must not come from a cache.
std::string TimeStamp() {
  using namespace std::chrono;
  return std::to_string(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// A request of the flow: sent with the flow's overall deadline, so a server that
// trickles its answer cannot hold the update forever.
std::shared_ptr<engine::WebRequest> SendFlowRequest(std::shared_ptr<engine::WebRequest> request) {
  request->SetTimeout(engine::Settings::GetInt("hotupdate.requestTimeoutSeconds"));
  request->Send();
  return request;
}

// A small list of the server read in memory: its body may not be larger than `limit`.
std::shared_ptr<engine::WebRequest> GetSmallList(const std::string& url, int64_t limit) {
  auto request = engine::WebRequest::Get(url);
  request->SetMaxBodyBytes(limit);
  return SendFlowRequest(std::move(request));
}

bool RequestFailed(engine::WebResult r) {
  return r == engine::WebResult::ConnectionError || r == engine::WebResult::ProtocolError ||
         r == engine::WebResult::DataProcessingError;
}

// A local list or version file; nullopt when absent, unreadable or beyond the in-memory
// body limit that the same file would meet as a request.
std::optional<std::string> ReadSmallFile(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec) ||
      fs::file_size(file, ec) > static_cast<uintmax_t>(engine::Settings::GetInt("http.maxBodyBytes")))
    return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The new application package goes through the engine's download-to-file mode.
class WebFileDownload : public FileDownload {
 public:
  explicit WebFileDownload(std::shared_ptr<engine::WebRequest> r) : request_(std::move(r)) {}
  bool done() const override { return request_->isDone(); }
  bool succeeded() const override { return request_->result() == engine::WebResult::Success; }
  double progress() const override { return request_->progress(); }
  std::string error() const override { return request_->error(); }

 private:
  std::shared_ptr<engine::WebRequest> request_;
};

std::unique_ptr<FileDownload> StartFileDownload(const std::string& url, const std::string& path) {
  auto request = engine::WebRequest::Download(url, path);
  request->Send();
  return std::make_unique<WebFileDownload>(std::move(request));
}

std::string Folder(const std::string& file) { return fs::path(file).parent_path().string(); }

// Files this large continue an interrupted body with a range request; the key names the
// exact bytes (listed digest and size), so another version's partial body never fits.
constexpr int64_t kResumeMinBytes = 256 * 1024;
// The packer keeps content names short enough for these keys (engine::kMaxContentNameBytes).
static_assert(32 + 1 + std::numeric_limits<int64_t>::digits10 + 1 <= engine::kMaxResumeKeyBytes);
std::string ResumeKeyFor(const hotupdate::DownloadRecord& r) {
  if (r.size < kResumeMinBytes) return {};
  return std::string(engine::AsciiTrim(r.md5)) + "-" + std::to_string(r.size);
}
std::string PartialPathFor(const hotupdate::DownloadRecord& r) {
  return r.localfile + "." + ResumeKeyFor(r) + engine::kResumableSuffix;
}

}  // namespace

void HotUpdateManager::SetGameStarter(std::function<void()> start) { GameStarter() = std::move(start); }
void HotUpdateManager::SetAutoConfirm(bool yes) { g_autoConfirm = yes; }

void HotUpdateManager::Init() {
  MonoSingleton::Init();
  HotUpdateUI::SetDownloadStarter(&StartFileDownload);
  if (auto screen = engine::GameObject::Find(HotUpdateUI::kComponent)) {
    hotUpdateUI = screen->GetComponent<HotUpdateUI>();
    if (hotUpdateUI) {
      hotUpdateUI->SetActions({[this] { OnContinueUpdate(); }, [this] { CheckNet(); },
                               [this] { return OnResourceInited(); }});
      hotUpdateUI->Init();
    }
  }
  // Temporary files of writes that a kill interrupted are never taken for content.
  const fs::path data = engine::Application::persistentDataPath();
  if (!data.empty()) {
    const int removed = hotupdate::RemoveLeftoverTemporaryFiles(data);
    if (removed > 0) engine::Log::Info(engine::Format("hot update: removed {0} unfinished download file(s)", removed));
  }
}

void HotUpdateManager::Begin() {
  if (begun_) return;
  begun_ = true;
  // Without update mode nothing is compared or downloaded: the desktop, and a build
  // that names no package server (no "webUrl" setting), go straight to the finishing
  // step (manifest, version, game start) with the installed content.
  if (!engine::Application::isMobilePlatform() || !engine::Settings::Has("webUrl")) {
    if (engine::Application::isMobilePlatform())
      engine::Log::Warning("hot update: no webUrl setting, the installed content starts as it is");
    StartTask(OnResourceInited());
    return;
  }
  AppConst::UpdateMode = true;
  const std::string testServer = engine::Settings::GetString("webUrl", AppConst::WebUrl);
  const std::string packageServer = engine::Settings::GetString("packageServerUrl", testServer);
  AppConst::WebUrl = Util::IsWithinDomain() ? testServer : packageServer;
  CheckNet();
}

void HotUpdateManager::ShowFailure(const std::string& key) {
  engine::Log::Warning("hot update: failure box " + key);
  if (hotUpdateUI) hotUpdateUI->UpdateFail(I18NString::Of(key));
  else engine::Log::Error("hot update failed (" + key + ") and there is no update screen");
}

void HotUpdateManager::CheckNet() {
  StopRound();
  if (!Util::NetAvailable()) {
    ShowFailure("hotupdate_code_006");
    return;
  }
  StartRoundTask(DownUrlList());
}

void HotUpdateManager::StartRoundTask(engine::FrameTask task) { roundTasks_.push_back(StartTask(std::move(task))); }

// A new round never meets the continuation of an older one: the older round's tasks end
// here (their requests, and so their transfers, with them) and its box goes.
void HotUpdateManager::StopRound() {
  ++round_;
  roundFailed_ = false;
  awaitingConfirmation_ = false;
  for (engine::TaskId id : std::exchange(roundTasks_, {})) StopTask(id);
  AbortDownloads();
  waitDownloadTask.clear();
  curDownloadTask.clear();
  if (hotUpdateUI) hotUpdateUI->CloseBox();
}

engine::FrameTask HotUpdateManager::DownUrlList() {
  auto request = GetSmallList(AppConst::WebUrl + "UrlConfig.xml" + hotupdate::VersionQuery(TimeStamp()), hotupdate::kMaxUrlConfigBytes);
  co_await *request;
  if (RequestFailed(request->result())) {
    engine::Log::Warning("UrlConfig.xml: " + request->error());
    UpdateFailed(request->error());
    co_return;
  }
  const std::string body = request->text();
  request.reset();
  try {
    auto entries = hotupdate::ParseUrlConfig(body);
    for (const auto* used : hotupdate::ApplyUrlConfig(entries, engine::Application::identifier(), urlList))
      engine::Log::Warning("--->>> hotUpdateUrl: " + used->hotUpdateUrl + " apkUrl: " + used->apkUrl);
  } catch (const hotupdate::UpdateInputError& e) {
    engine::Log::Error(e.what());
    UpdateFailed(e.what());
    co_return;
  }
  AppConst::HotUpdateUrl = urlList.hotUpdateUrl.empty() ? AppConst::WebUrl : urlList.hotUpdateUrl;
  CheckVersionCanUpdate();
}

void HotUpdateManager::CheckVersionCanUpdate() {
  if (hotUpdateUI) hotUpdateUI->UpdateMsg(I18NString::Of("hotupdate_code_001"));
  if (AppConst::UpdateMode) StartRoundTask(OnDecodeVersion());
  else StartRoundTask(OnResourceInited());
}

// The package's copy of a content list or version file: through a request on a phone
// (the package is an archive there), straight from the file elsewhere.
engine::FrameTask HotUpdateManager::ReadPackageText(std::string name, std::string& text, std::string& error) {
  const std::string address = Util::AppContentPath() + name;
  if (!engine::Application::isMobilePlatform()) {
    auto content = ReadSmallFile(address);
    if (content) text = *content;
    else error = "cannot read the package's " + name;
    co_return;
  }
  auto request = engine::WebRequest::Get(address);
  request->Send();
  co_await *request;
  if (request->result() == engine::WebResult::Success) text = request->text();
  else error = "the package's " + name + ": " + request->error();
}

engine::FrameTask HotUpdateManager::OnDecodeVersion() {
  const uint64_t round = round_;
  auto request = GetSmallList(AppConst::HotUpdateUrl + AppConst::PlatformName() + "StreamingAssets/version.txt" +
                                  hotupdate::VersionQuery(TimeStamp()),
                              hotupdate::kMaxVersionFileBytes);
  co_await *request;
  if (RequestFailed(request->result())) {
    engine::Log::Warning("version.txt: " + request->error());
    UpdateFailed(request->error());
    co_return;
  }
  const std::string server = request->text();
  request.reset();

  std::string package, packageError;
  co_await ReadPackageText(hotupdate::kVersionFileName, package, packageError);
  if (round != round_) co_return;
  const fs::path dataPath = Util::DataPath();
  const auto local = ReadSmallFile(dataPath / hotupdate::kVersionFileName);
  std::error_code ec;
  hotupdate::VersionInputs in{server, package, std::nullopt, fs::is_directory(dataPath, ec)};
  if (local) in.data = *local;
  hotupdate::VersionDecision d = hotupdate::DecideVersion(in);
  newVersion = d.serverText;
  if (d.outcome == hotupdate::VersionOutcome::Stop) {
    engine::Log::Error("版本号不符合规则, 示例(1.20.3)");
    co_return;
  }
  if (d.outcome == hotupdate::VersionOutcome::Failed) {
    engine::Log::Error(packageError.empty() ? d.message : packageError);
    UpdateFailed(d.message);
    co_return;
  }
  Util::LogWarning(server);
  if (d.deleteDataDirectory) {
    try {
      hotupdate::ClearDataDirectory(dataPath);
    } catch (const std::exception& e) {
      engine::Log::Error(e.what());
      UpdateFailed(e.what());
      co_return;
    }
  }
  switch (d.outcome) {
    case hotupdate::VersionOutcome::NewPackage:
      if (hotUpdateUI)
        hotUpdateUI->DownloadNewClient(I18NString::Of("hotupdate_code_002", d.currentText, newVersion), urlList.apkUrl);
      break;
    case hotupdate::VersionOutcome::ContentUpdate: StartRoundTask(OnUpdateResource()); break;
    default: StartRoundTask(OnResourceInited()); break;
  }
}

void HotUpdateManager::NetworkTest(binding::LuaCallback func) { StartTask(UpdatePackageForNetworkTest(std::move(func))); }

engine::FrameTask HotUpdateManager::UpdatePackageForNetworkTest(binding::LuaCallback func) {
  if (engine::Application::isMobilePlatform() && !Util::NetAvailable()) {
    func.Invoke(false, false);
    co_return;
  }
  bool listOk = false, versionOk = false;
  std::string server;
  auto list = GetSmallList(AppConst::WebUrl + "UrlConfig.xml" + hotupdate::VersionQuery(TimeStamp()), hotupdate::kMaxUrlConfigBytes);
  co_await *list;
  if (!RequestFailed(list->result())) {
    try {
      auto entries = hotupdate::ParseUrlConfig(list->text());
      const auto* entry = hotupdate::FindUrlEntry(entries, engine::Application::identifier());
      if (!entry) entry = hotupdate::FindUrlEntry(entries, "publish");
      if (entry) {
        server = entry->hotUpdateUrl;
        listOk = true;
      }
    } catch (const hotupdate::UpdateInputError& e) {
      engine::Log::Warning(e.what());
    }
  }
  auto version = GetSmallList(server + AppConst::PlatformName() + "StreamingAssets/version.txt" + hotupdate::VersionQuery(TimeStamp()),
                              hotupdate::kMaxVersionFileBytes);
  co_await *version;
  versionOk = !RequestFailed(version->result());
  list.reset();
  version.reset();
  func.Invoke(listOk, versionOk);
}

void HotUpdateManager::ClosePanel() {
  if (hotUpdateUI) hotUpdateUI->ClosePanel();
}

bool HotUpdateManager::HasEnoughDiskSpace() {
  return InteractManager::Instance(&UpdateRunning)->GetFreeDiskSpace() > minDiskSpaceNeed;
}

void HotUpdateManager::UpdateResource() { StartRoundTask(OnUpdateResource()); }

engine::FrameTask HotUpdateManager::OnUpdateResource() {
  const uint64_t round = round_;
  if (!AppConst::UpdateMode) {
    StartRoundTask(OnResourceInited());
    co_return;
  }
  if (!HasEnoughDiskSpace()) {
    ShowFailure("hotupdate_code_003");
    co_return;
  }
  updateFinished = false;
  if (hotUpdateUI) hotUpdateUI->UpdateMsg(I18NString::Of("hotupdate_code_004"));
  const std::string dataPath = Util::DataPath();
  const std::string base = AppConst::HotUpdateUrl + AppConst::PlatformName() + "StreamingAssets/";
  auto request = SendFlowRequest(engine::WebRequest::Get(base + "files.txt" + hotupdate::VersionQuery(newVersion)));
  co_await *request;
  if (RequestFailed(request->result())) {
    engine::Log::Warning("files.txt: " + request->error());
    UpdateFailed(request->error());
    co_return;
  }
  const std::string listText = request->text();
  request.reset();

  // With a content key, only a list signed by it is used.
  const std::string key = engine::Settings::GetString("contentPublicKey", "");
  checkSha256_ = !key.empty();
  if (checkSha256_) {
    auto sig = GetSmallList(base + "files.txt.sig" + hotupdate::VersionQuery(newVersion), hotupdate::kMaxSignatureBytes);
    co_await *sig;
    std::string why;
    if (RequestFailed(sig->result())) {
      why = "files.txt.sig: " + sig->error();
    } else {
      auto check = hotupdate::VerifyFileListSignature(listText, sig->text(), key);
      if (!check.ok) why = check.reason;
    }
    if (!why.empty()) {
      engine::Log::Error("files.txt refused: " + why);
      UpdateFailed(why);
      co_return;
    }
  }

  std::error_code ec;
  fs::create_directories(dataPath, ec);
  hotupdate::ScanJob job;
  job.listText = listText;  // read on the scan's thread
  std::string packageList, packageError;
  co_await ReadPackageText("files.txt", packageList, packageError);
  if (round != round_) co_return;
  if (!packageError.empty()) engine::Log::Warning(packageError);
  job.package = hotupdate::ReadPackageFileList(packageList);
  job.settings = {dataPath, base, newVersion, checkSha256_};
  compare_ = job.settings;

  // The local digests are taken on worker threads; this task only polls.
  hotupdate::ScanResult result;
  {
    hotupdate::DigestScan scan(std::move(job));
    co_await engine::WaitUntil{[&scan] { return scan.Done(); }};
    try {
      result = scan.Take();
    } catch (const std::exception& e) {
      engine::Log::Error(e.what());
      UpdateFailed(e.what());
      co_return;
    }
  }
  if (round != round_) co_return;
  for (const auto& s : result.skipped)
    engine::Log::Warning(engine::Format("files.txt line {0} skipped ({1}): {2}", s.line, s.reason, s.path));
  if (!result.cacheError.empty()) engine::Log::Warning(result.cacheError);

  // Every round starts from what the scan found: files verified earlier are current.
  needDownloadDic = std::move(result.comparison.records);
  needDownloadSize = result.comparison.needDownloadSize;
  curDownloadSize = 0;
  downloadCount = 0;
  for (const FileInfo& r : needDownloadDic)
    Util::LogWarning("------>>>canUpdate:" + r.path + "  size: " + std::to_string(r.size));
  if (needDownloadDic.empty()) {
    StartRoundTask(OnResourceInited());
    co_return;
  }
  if (!hotUpdateUI) {
    engine::Log::Error("hot update: no update screen to confirm the download");
    co_return;
  }
  engine::Log::Info(engine::Format("hot update: confirmation box, {0} files, {1} bytes", needDownloadDic.size(),
                                    needDownloadSize));
  hotUpdateUI->ShowProgress();
  awaitingConfirmation_ = true;
  hotUpdateUI->UpdateSize(newVersion, std::to_string(needDownloadSize));
  if (g_autoConfirm) {
    engine::Log::Info("hot update: the download is confirmed by --yes");
    hotUpdateUI->ClickOK();
  }
}

void HotUpdateManager::OnContinueUpdate() {
  // One confirmation per round: a second press, or a box of a round that has been
  // stopped, starts nothing.
  if (!awaitingConfirmation_) {
    engine::Log::Warning("hot update: no download waits for a confirmation; nothing started");
    return;
  }
  awaitingConfirmation_ = false;
  maxDownloadNum = hotupdate::DownloadLimitFor(needDownloadDic.size());
  versionRecord_.reset();
  // The content is in flux from here on: its old version must not vouch for it.
  std::error_code ec;
  if (fs::remove(fs::path(compare_.dataPath) / hotupdate::kVersionFileName, ec))
    engine::Log::Info("hot update: the old version.txt is removed until the new content is whole");
  queueingRound_ = round_;
  StartRoundTask(QueueDownloads());
}

// The confirmed records go into flight or onto the waiting list a slice per frame, and
// the digest cache and the sweep of stale partial bodies run on a worker: no frame
// carries work that grows with the number of files.
engine::FrameTask HotUpdateManager::QueueDownloads() {
  constexpr size_t kSlice = 1000;
  const uint64_t round = round_;
  auto stillThisRound = [this, round] { return round == round_ && !roundFailed_; };
  {
    auto load = std::async(std::launch::async, [dir = compare_.dataPath] { return hotupdate::DigestCache::Load(dir); });
    co_await engine::WaitUntil{[&load] { return load.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }};
    if (!stillThisRound()) co_return;
    cache_ = load.get();
  }
  // Partial bodies this round continues stay; one that is already too long goes.
  std::unordered_set<std::string> keep;
  bool any = false;
  for (size_t next = 0; next < needDownloadDic.size();) {
    for (const size_t end = std::min(next + kSlice, needDownloadDic.size()); next < end; ++next) {
      const FileInfo& r = needDownloadDic[next];
      if (!ResumeKeyFor(r).empty()) {
        const std::string partial = PartialPathFor(r);
        std::error_code ec;
        if (fs::file_size(partial, ec) >= static_cast<uintmax_t>(r.size) && !ec) fs::remove(partial, ec);
        keep.insert(partial);
      }
      if (r.path == hotupdate::kVersionFileName) {
        versionRecord_ = r;
        continue;
      }
      any = true;
      Enqueue(r);
    }
    if (next < needDownloadDic.size()) {
      co_await engine::NextFrame{};
      if (!stillThisRound()) co_return;
    }
  }
  queueingRound_ = 0;
  if (!any || (curDownloadTask.empty() && waitDownloadTask.empty())) AllFilesVerified();
  auto sweep = std::async(std::launch::async, [dir = compare_.dataPath, keep = std::move(keep)] {
    return hotupdate::RemoveStalePartialDownloads(dir, keep);
  });
  co_await engine::WaitUntil{[&sweep] { return sweep.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }};
}

void HotUpdateManager::Download(const FileInfo& record) {
  auto same = [&record](const FileInfo& r) {
    return r.url == record.url && r.localfile == record.localfile && r.size == record.size && r.md5 == record.md5;
  };
  if (auto it = std::find_if(curDownloadTask.begin(), curDownloadTask.end(), same); it != curDownloadTask.end())
    curDownloadTask.erase(it);
  if (auto it = std::find_if(waitDownloadTask.begin(), waitDownloadTask.end(), same); it != waitDownloadTask.end())
    waitDownloadTask.erase(it);
  Enqueue(record);
}

// Into flight, or onto the waiting list when the limit is reached.
void HotUpdateManager::Enqueue(FileInfo record) {
  if (static_cast<int>(curDownloadTask.size()) >= maxDownloadNum) {
    waitDownloadTask.push_back(std::move(record));
    return;
  }
  curDownloadTask.push_back(record);
  StartRoundTask(RealDownload(std::move(record)));
}

engine::FrameTask HotUpdateManager::RealDownload(FileInfo record) {
  const uint64_t round = round_;
  const int attempts = static_cast<int>(engine::Settings::GetInt("hotupdate.fileAttempts"));
  double delay = static_cast<double>(engine::Settings::GetInt("hotupdate.retryDelayMs")) / 1000.0;
  const double maxDelay = static_cast<double>(engine::Settings::GetInt("hotupdate.retryDelayMaxMs")) / 1000.0;
  const bool sha = checkSha256_ && !record.sha256.empty();
  std::string lowerSha(engine::AsciiTrim(record.sha256));
  std::transform(lowerSha.begin(), lowerSha.end(), lowerSha.begin(), [](unsigned char c) { return std::tolower(c); });
  for (int attempt = 1;; ++attempt) {
    // The transfer checks the digests before the file is moved into place, so the
    // target is never a body that does not match the list.
    auto request = engine::WebRequest::Download(
        record.url, record.localfile,
        {.sha256 = sha, .expectedMd5 = std::string(engine::AsciiTrim(record.md5)),
         .expectedSha256 = sha ? lowerSha : std::string(), .resumeKey = ResumeKeyFor(record),
         .within = compare_.dataPath, .expectedSize = record.size});
    SendFlowRequest(request);
    std::erase_if(inFlight_, [](const auto& r) { return r.expired(); });
    inFlight_.push_back(request);
    co_await *request;
    if (round != round_ || roundFailed_) co_return;
    if (request->result() == engine::WebResult::Success) {
      const std::string md5 = request->md5(), sha256 = request->sha256();
      request.reset();
      OnFileVerified(record, md5, sha256);
      co_return;
    }
    const std::string error = request->error();
    request.reset();
    if (error.starts_with("MD5 mismatch")) Util::LogWarning(Folder(record.localfile) + " Md5值不对");
    engine::Log::Warning(engine::Format("download {0} failed (attempt {1} of {2}): {3}", record.url, attempt, attempts,
                                        error));
    if (attempt >= attempts) {
      RoundFailed(error);
      co_return;
    }
    co_await engine::WaitForSeconds{delay};
    if (round != round_ || roundFailed_) co_return;
    delay = std::min(delay * 2, maxDelay);
  }
}

void HotUpdateManager::RoundFailed(const std::string& error) {
  if (roundFailed_) return;
  // Files still waiting are left for the retry's fresh round; the box is shown once.
  roundFailed_ = true;
  waitDownloadTask.clear();
  curDownloadTask.clear();
  AbortDownloads();
  UpdateFailed(error);
}

// Stops the round's transfers still in flight (their partial bodies stay for resuming).
void HotUpdateManager::AbortDownloads() {
  for (auto& weak : inFlight_)
    if (auto request = weak.lock()) request->Abort();
  inFlight_.clear();
}

void HotUpdateManager::OnFileVerified(const FileInfo& record, const std::string& md5, const std::string& sha256) {
  ++downloadCount;
  curDownloadSize += record.size;
  if (hotUpdateUI) hotUpdateUI->UpdateProgress(curDownloadSize);
  hotupdate::RecordVerifiedFile(cache_, compare_, record, {md5, sha256});
  if (record.path == hotupdate::kVersionFileName) {
    StartRoundTask(OnResourceInited());
    return;
  }
  auto it = std::find_if(curDownloadTask.begin(), curDownloadTask.end(),
                         [&record](const FileInfo& r) { return r.url == record.url; });
  if (it != curDownloadTask.end()) curDownloadTask.erase(it);
  if (!waitDownloadTask.empty()) {
    FileInfo next = std::move(waitDownloadTask.front());
    waitDownloadTask.pop_front();
    Enqueue(std::move(next));  // off the waiting list and not in flight: no search
  } else if (curDownloadTask.empty() && queueingRound_ != round_) {
    AllFilesVerified();  // (while records are still being queued, the queue task ends the round)
  }
}

// Every other file is whole and verified: the version file may now say so.
void HotUpdateManager::AllFilesVerified() {
  try {
    cache_.Save(compare_.dataPath);
  } catch (const std::exception& e) {
    engine::Log::Warning(e.what());  // only means a full scan next time
  }
  if (versionRecord_) {
    FileInfo version = *versionRecord_;
    versionRecord_.reset();
    curDownloadTask.push_back(version);
    StartRoundTask(RealDownload(version));
    return;
  }
  try {
    hotupdate::WriteVersionFile(compare_.dataPath, "Version=" + newVersion);
  } catch (const std::exception& e) {
    engine::Log::Error(e.what());
    UpdateFailed(e.what());
    return;
  }
  StartRoundTask(OnResourceInited());
}

void HotUpdateManager::UpdateFailed(const std::string&) { ShowFailure("hotupdate_code_005"); }

engine::FrameTask HotUpdateManager::OnResourceInited() {
  if (hotUpdateUI) hotUpdateUI->UpdateMsg(I18NString::Of("hotupdate_code_007"));
  co_await ResourceManager::Instance()->LoadAssetBundleManifest();
  AppConst::Version = newVersion.empty() ? engine::Application::version() : newVersion;
  updateFinished = true;
  if (GameStarter()) GameStarter()();
}

void HotUpdateManager::UpdateComplete() { StartRoundTask(OnResourceInited()); }

void HotUpdateManager::ClearUpdateCache() {
  // The content's version first (inside the application's folder), then everything but
  // the preference store: it is no downloaded content, and its open database must not
  // lose its files under it.
  hotupdate::ClearDataDirectory(Util::DataPath());
  const auto prefs = engine::PlayerPrefs::StoreFileNames();
  hotupdate::ClearDataDirectory(engine::Application::persistentDataPath(), {prefs.begin(), prefs.end()});
}

void HotUpdateManager::RebuildUpdatePackage() {
  ClearUpdateCache();
  Util::ResartApp();
}

void BindHotUpdateManager(lua_State* L) {
  binding::Class<HotUpdateManager, MonoSingleton<HotUpdateManager>>(L, "GameHost.HotUpdateManager")
      .Method("RebuildUpdatePackage", &HotUpdateManager::RebuildUpdatePackage)
      .Method("ClearUpdateCache", &HotUpdateManager::ClearUpdateCache)
      .Method("ClosePanel", &HotUpdateManager::ClosePanel)
      .Method("CheckNet", &HotUpdateManager::CheckNet)
      .Method("NetworkTest", &HotUpdateManager::NetworkTest)
      .Property("updateFinished", &HotUpdateManager::updateFinished);
}

}  // namespace GameHost

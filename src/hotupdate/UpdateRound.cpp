#include "hotupdate/UpdateRound.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <unordered_set>
#include <utility>

#include "core/AppConst.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/base/Settings.h"
#include "engine/assets/ContentPath.h"
#include "engine/http/WebRequest.h"
#include "engine/platform/Application.h"
#include "hotupdate/ContentSignature.h"
#include "hotupdate/DataDirectory.h"
#include "hotupdate/DigestScan.h"
#include "hotupdate/HotUpdateManager.h"
#include "hotupdate/HotUpdateUI.h"
#include "hotupdate/UpdateRequests.h"
#include "hotupdate/VersionDecision.h"
#include "resources/I18N_FixedTranslator.h"
#include "resources/ResourceManager.h"
#include "sdk/InteractManager.h"
#include "util/Util.h"

namespace fs = std::filesystem;

namespace GameHost::hotupdate {

namespace {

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

// The package's copy of a content list or version file: through a request on a phone
// (the package is an archive there), straight from the file elsewhere.
engine::FrameTask ReadPackageText(std::string name, std::string& text, std::string& error) {
  const std::string address = engine::ContentPath::PackageRoot() + name;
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

// Goes on once a worker's result is there.
template <class T>
engine::WaitUntil Ready(const std::future<T>& f) {
  return {[&f] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }};
}

std::string ServerContentUrl() { return AppConst::HotUpdateUrl + AppConst::PlatformName() + "StreamingAssets/"; }

}  // namespace

UpdateRound::UpdateRound(Options options) : options_(std::move(options)), urlList_(options_.urlList) {}
UpdateRound::~UpdateRound() = default;

void UpdateRound::End(RoundOutcome::Kind kind, std::string text, std::string packageUrl) {
  if (!outcome_) outcome_ = RoundOutcome{kind, std::move(text), std::move(packageUrl)};
}

void UpdateRound::Status(const char* key) {
  if (options_.screen) options_.screen->UpdateMsg(I18NString::Of(key));
}

engine::FrameTask UpdateRound::Run() {
  if (options_.compare) {
    co_await ReadUrlList();
    if (!outcome_ && AppConst::UpdateMode) co_await DecideVersion();
    if (!outcome_ && contentUpdate_ && AppConst::UpdateMode) co_await CompareLists();
    if (!outcome_ && !downloads_.empty()) co_await AwaitConfirmation();
    if (!outcome_ && !downloads_.empty()) co_await Downloads();
  }
  if (!outcome_) co_await Finish();
}

// One of the round's lists: its text, or none when the request failed (logged under the
// list's name). The request is released before the caller goes on.
engine::FrameTask UpdateRound::FetchList(std::shared_ptr<engine::WebRequest> request, std::string name,
                                         std::optional<std::string>& text) {
  co_await *request;
  if (RequestFailed(request->result())) {
    engine::Log::Warning(name + ": " + request->error());
    co_return;
  }
  text = request->text();
}

engine::FrameTask UpdateRound::ReadUrlList() {
  std::optional<std::string> body;
  co_await FetchList(GetSmallList(AppConst::WebUrl + engine::content::kUrlConfigName + VersionQuery(TimeStamp()),
                                  kMaxUrlConfigBytes),
                     engine::content::kUrlConfigName, body);
  if (!body) co_return Fail();
  try {
    auto entries = ParseUrlConfig(*body);
    for (const auto* used : ApplyUrlConfig(entries, engine::Application::identifier(), urlList_))
      engine::Log::Warning("--->>> hotUpdateUrl: " + used->hotUpdateUrl + " apkUrl: " + used->apkUrl);
  } catch (const UpdateInputError& e) {
    engine::Log::Error(e.what());
    co_return Fail();
  }
  AppConst::HotUpdateUrl = urlList_.hotUpdateUrl.empty() ? AppConst::WebUrl : urlList_.hotUpdateUrl;
  Status("hotupdate_code_001");
}

engine::FrameTask UpdateRound::DecideVersion() {
  std::optional<std::string> serverText;
  co_await FetchList(GetSmallList(ServerContentUrl() + engine::content::kVersionFileName + VersionQuery(TimeStamp()),
                                  kMaxVersionFileBytes),
                     engine::content::kVersionFileName, serverText);
  if (!serverText) co_return Fail();
  const std::string server = std::move(*serverText);

  std::string package, packageError;
  co_await ReadPackageText(kVersionFileName, package, packageError);
  const fs::path dataPath = engine::ContentPath::DataDirectory(AppConst::AppName);
  const auto local = ReadSmallFile(dataPath / kVersionFileName);
  std::error_code ec;
  VersionInputs in{server, package, std::nullopt, fs::is_directory(dataPath, ec)};
  if (local) in.data = *local;
  const VersionDecision d = hotupdate::DecideVersion(in);
  newVersion_ = d.serverText;
  if (d.outcome == VersionOutcome::Stop) {
    engine::Log::Error("版本号不符合规则, 示例(1.20.3)");
    co_return End(RoundOutcome::Kind::Ended);
  }
  if (d.outcome == VersionOutcome::Failed) {
    engine::Log::Error(packageError.empty() ? d.message : packageError);
    co_return Fail();
  }
  Util::LogWarning(server);
  if (d.deleteDataDirectory) {
    try {
      ClearDataDirectory(dataPath);
    } catch (const std::exception& e) {
      engine::Log::Error(e.what());
      co_return Fail();
    }
  }
  if (d.outcome == VersionOutcome::NewPackage)
    End(RoundOutcome::Kind::NewPackage, I18NString::Of("hotupdate_code_002", d.currentText, newVersion_),
        urlList_.apkUrl);
  contentUpdate_ = d.outcome == VersionOutcome::ContentUpdate;
}

engine::FrameTask UpdateRound::CompareLists() {
  if (InteractManager::Instance(&HotUpdateManager::UpdateRunning)->GetFreeDiskSpace() <= kMinDiskSpaceNeed)
    co_return End(RoundOutcome::Kind::Failed, "hotupdate_code_003");
  if (options_.contentInFlux) options_.contentInFlux();
  Status("hotupdate_code_004");
  const std::string dataPath = engine::ContentPath::DataDirectory(AppConst::AppName);
  const std::string base = ServerContentUrl();
  std::optional<std::string> received;
  co_await FetchList(SendUpdateRequest(engine::WebRequest::Get(base + engine::content::kFileListName + VersionQuery(newVersion_))),
                     engine::content::kFileListName, received);
  if (!received) co_return Fail();
  const std::string listText = std::move(*received);

  // With a content key, only a list signed by it is used.
  const std::string key = engine::Settings::GetString("contentPublicKey", "");
  const bool checkSha256 = !key.empty();
  if (checkSha256) {
    auto sig = GetSmallList(base + engine::content::kFileListSignatureName + VersionQuery(newVersion_), kMaxSignatureBytes);
    co_await *sig;
    std::string why;
    if (RequestFailed(sig->result())) {
      why = "files.txt.sig: " + sig->error();
    } else {
      auto check = VerifyFileListSignature(listText, sig->text(), key);
      if (!check.ok) why = check.reason;
    }
    if (!why.empty()) {
      engine::Log::Error("files.txt refused: " + why);
      co_return Fail();
    }
  }

  std::error_code ec;
  fs::create_directories(dataPath, ec);
  ScanJob job;
  job.listText = listText;  // read on the scan's thread
  std::string packageList, packageError;
  co_await ReadPackageText(engine::content::kFileListName, packageList, packageError);
  if (!packageError.empty()) engine::Log::Warning(packageError);
  job.package = ReadPackageFileList(packageList);
  job.settings = {dataPath, base, newVersion_, checkSha256};
  compare_ = job.settings;

  // The local digests are taken on worker threads; this task only polls.
  ScanResult result;
  {
    DigestScan scan(std::move(job));
    co_await engine::WaitUntil{[&scan] { return scan.Done(); }};
    try {
      result = scan.Take();
    } catch (const std::exception& e) {
      engine::Log::Error(e.what());
      co_return Fail();
    }
  }
  for (const auto& s : result.skipped)
    engine::Log::Warning(engine::Format("files.txt line {0} skipped ({1}): {2}", s.line, s.reason, s.path));
  if (!result.cacheError.empty()) engine::Log::Warning(result.cacheError);

  // Files verified by an earlier round are current now: the scan found them so.
  downloads_ = std::move(result.comparison.records);
  needDownloadSize_ = result.comparison.needDownloadSize;
  for (const DownloadRecord& r : downloads_)
    Util::LogWarning("------>>>canUpdate:" + r.path + "  size: " + std::to_string(r.size));
}

engine::FrameTask UpdateRound::AwaitConfirmation() {
  const auto& screen = options_.screen;
  if (!screen) {
    engine::Log::Error("hot update: no update screen to confirm the download");
    co_return End(RoundOutcome::Kind::Ended);
  }
  engine::Log::Info(engine::Format("hot update: confirmation box, {0} files, {1} bytes", downloads_.size(),
                                    needDownloadSize_));
  screen->ShowProgress();
  awaitingConfirmation_ = true;
  screen->UpdateSize(newVersion_, std::to_string(needDownloadSize_));
  if (options_.autoConfirm) {
    engine::Log::Info("hot update: the download is confirmed by --yes");
    screen->ClickOK();
  }
  if (!confirmed_) co_await engine::WaitUntil{[this] { return confirmed_; }};
}

void UpdateRound::Stop() {
  awaitingConfirmation_ = false;
  if (queue_) queue_->Abort();
}

bool UpdateRound::Confirm() {
  if (!awaitingConfirmation_) return false;
  awaitingConfirmation_ = false;
  confirmed_ = true;
  return true;
}

// The confirmed records go into the queue a slice per frame while the queued ones
// download, and the digest cache and the sweep of stale partial bodies run on workers:
// no frame carries work that grows with the number of files.
engine::FrameTask UpdateRound::Downloads() {
  // Records past the queue's first few hundred only wait in it, so a small slice costs
  // no transfer time and keeps the frame that takes it (each record with its
  // partial-body check) short.
  constexpr size_t kSlice = 250;
  // The content is in flux from here on: its old version must not vouch for it.
  std::error_code ec;
  if (fs::remove(fs::path(compare_.dataPath) / kVersionFileName, ec))
    engine::Log::Info("hot update: the old version.txt is removed until the new content is whole");
  queue_ = std::make_unique<DownloadQueue>(
      DownloadQueue::FromSettings(DownloadLimitFor(downloads_.size()), compare_.checkSha256, compare_.dataPath),
      [this](const DownloadRecord& r, const std::string& md5, const std::string& sha256) {
        OnFileVerified(r, md5, sha256);
      });
  {
    auto load = std::async(std::launch::async, [dir = compare_.dataPath] { return DigestCache::Load(dir); });
    co_await Ready(load);
    cache_ = load.get();
  }
  // Partial bodies this round continues stay; one that is already too long goes.
  std::unordered_set<std::string> keep;
  for (size_t next = 0; next < downloads_.size();) {
    for (const size_t end = std::min(next + kSlice, downloads_.size()); next < end; ++next) {
      const DownloadRecord& r = downloads_[next];
      if (!ResumeKeyFor(r).empty()) {
        const std::string partial = PartialPathFor(r);
        if (fs::file_size(partial, ec) >= static_cast<uintmax_t>(r.size) && !ec) fs::remove(partial, ec);
        keep.insert(partial);
      }
      if (r.path == kVersionFileName) versionRecord_ = r;
      else queue_->Add(r);
    }
    if (next < downloads_.size()) {
      co_await engine::NextFrame{};
      PumpQueue();
      if (queue_->Failed()) co_return Fail();
    }
  }
  auto sweep = std::async(std::launch::async, [dir = compare_.dataPath, keep = std::move(keep)] {
    return RemoveStalePartialDownloads(dir, keep);
  });
  co_await DrainQueue();
  co_await Ready(sweep);
  if (queue_->Failed()) co_return Fail();

  // Every other file is whole and verified: the version file may now say so.
  try {
    cache_.Save(compare_.dataPath);
  } catch (const std::exception& e) {
    engine::Log::Warning(e.what());  // only means a full scan next time
  }
  if (versionRecord_) {
    queue_->Add(*std::exchange(versionRecord_, std::nullopt));
    co_await DrainQueue();
    if (queue_->Failed()) Fail();
    co_return;
  }
  try {
    WriteVersionFile(compare_.dataPath, engine::content::VersionFileText(newVersion_));
  } catch (const std::exception& e) {
    engine::Log::Error(e.what());
    Fail();
  }
}

engine::FrameTask UpdateRound::DrainQueue() {
  while (!queue_->Idle() && !queue_->Failed()) {
    co_await engine::NextFrame{};
    PumpQueue();
  }
}

// Dozens of files may end in one frame: the screen (its status text, the terminal's
// line) follows once per frame rather than once per file.
void UpdateRound::PumpQueue() {
  queue_->Pump();
  if (curDownloadSize_ == shownDownloadSize_ || !options_.screen) return;
  shownDownloadSize_ = curDownloadSize_;
  options_.screen->UpdateProgress(curDownloadSize_);
}

void UpdateRound::OnFileVerified(const DownloadRecord& record, const std::string& md5, const std::string& sha256) {
  ++downloadCount_;
  curDownloadSize_ += record.size;
  RecordVerifiedFile(cache_, compare_, record, {md5, sha256});
}

engine::FrameTask UpdateRound::Finish() {
  Status("hotupdate_code_007");
  co_await ResourceManager::Instance()->LoadAssetBundleManifest();
  AppConst::Version = newVersion_.empty() ? engine::Application::version() : newVersion_;
  End(RoundOutcome::Kind::Start);
}

}  // namespace GameHost::hotupdate

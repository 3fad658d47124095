#include "hotupdate/HotUpdateManager.h"

#include <filesystem>
#include <utility>

#include "core/AppConst.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/base/Settings.h"
#include "engine/assets/ContentPath.h"
#include "engine/platform/Application.h"
#include "engine/platform/NetworkStatus.h"
#include "engine/platform/PlayerPrefs.h"
#include "engine/scene/GameObject.h"
#include "hotupdate/DataDirectory.h"
#include "hotupdate/HotUpdateUI.h"
#include "hotupdate/UpdateLists.h"
#include "hotupdate/UpdateRequests.h"
#include "resources/I18N_FixedTranslator.h"
#include "util/Util.h"

namespace fs = std::filesystem;

namespace GameHost {

namespace {
bool g_autoConfirm = false;
}  // namespace

void HotUpdateManager::SetAutoConfirm(bool yes) { g_autoConfirm = yes; }

void HotUpdateManager::Init() {
  MonoSingleton::Init();
  if (auto object = engine::GameObject::Find(HotUpdateUI::kComponent)) {
    screen_ = object->GetComponent<HotUpdateUI>();
    if (screen_) {
      screen_->SetActions({.continueUpdate = [this] { OnContinueUpdate(); },
                           .checkNet = [this] { CheckNet(); },
                           .updateComplete = [this] { UpdateComplete(); },
                           .startDownload = &hotupdate::StartPackageDownload});
      screen_->Init();
    }
  }
  // Temporary files of writes that a kill interrupted are never taken for content.
  const fs::path data = engine::Application::persistentDataPath();
  if (!data.empty()) {
    const int removed = hotupdate::RemoveLeftoverTemporaryFiles(data);
    if (removed > 0) engine::Log::Info(engine::Format("hot update: removed {0} unfinished download file(s)", removed));
  }
}

void HotUpdateManager::Begin(GameStarter startGame) {
  if (begun_) return;
  begun_ = true;
  startGame_ = std::move(startGame);
  // Without update mode nothing is compared or downloaded: the desktop, and a build
  // that names no package server (no "webUrl" setting), go straight to the finishing
  // step (manifest, version, game start) with the installed content.
  if (!engine::Application::isMobilePlatform() || !engine::Settings::Has("webUrl")) {
    if (engine::Application::isMobilePlatform())
      engine::Log::Warning("hot update: no webUrl setting, the installed content starts as it is");
    StartRound(false);
    return;
  }
  AppConst::UpdateMode = true;
  const std::string testServer = engine::Settings::GetString("webUrl", AppConst::WebUrl);
  const std::string packageServer = engine::Settings::GetString("packageServerUrl", testServer);
  AppConst::WebUrl = engine::NetworkStatus::OnTestDevice() ? testServer : packageServer;
  CheckNet();
}

void HotUpdateManager::CheckNet() {
  StopRound();
  if (!engine::NetworkStatus::Available()) {
    ShowFailure("hotupdate_code_006");
    return;
  }
  StartRound(true);
}

void HotUpdateManager::UpdateComplete() {
  StopRound();
  StartRound(false);
}

void HotUpdateManager::StartRound(bool compare) {
  round_ = std::make_shared<hotupdate::UpdateRound>(hotupdate::UpdateRound::Options{
      .screen = screen_, .compare = compare, .autoConfirm = g_autoConfirm,
      .contentInFlux = [this] { updateFinished_ = false; },
      .urlList = round_ ? round_->urlList() : hotupdate::UrlList{}});
  roundTask_ = StartTask(RunRound(round_));
}

// The running round's task ends here (its requests with it), then its transfers, and its
// box goes; what it found stays readable until the next round starts.
void HotUpdateManager::StopRound() {
  if (roundTask_) StopTask(std::exchange(roundTask_, 0));
  if (round_) round_->Stop();
  if (screen_) screen_->CloseBox();
}

engine::FrameTask HotUpdateManager::RunRound(std::shared_ptr<hotupdate::UpdateRound> round) {
  co_await round->Run();
  roundTask_ = 0;
  if (round->outcome()) ShowOutcome(*round->outcome());
}

void HotUpdateManager::ShowOutcome(const hotupdate::RoundOutcome& outcome) {
  using Kind = hotupdate::RoundOutcome::Kind;
  switch (outcome.kind) {
    case Kind::Start:
      updateFinished_ = true;
      if (startGame_) startGame_();
      break;
    case Kind::NewPackage:
      if (screen_) screen_->DownloadNewClient(outcome.text, outcome.packageUrl);
      break;
    case Kind::Failed: ShowFailure(outcome.text); break;
    case Kind::Ended: break;
  }
}

void HotUpdateManager::ShowFailure(const std::string& key) {
  engine::Log::Warning("hot update: failure box " + key);
  if (screen_) screen_->UpdateFail(I18NString::Of(key));
  else engine::Log::Error("hot update failed (" + key + ") and there is no update screen");
}

void HotUpdateManager::OnContinueUpdate() {
  // One confirmation per round: a second press, or a box of a round that has been
  // stopped, starts nothing.
  if (!round_ || !round_->Confirm())
    engine::Log::Warning("hot update: no download waits for a confirmation; nothing started");
}

void HotUpdateManager::NetworkTest(binding::LuaCallback func) { StartTask(UpdatePackageForNetworkTest(std::move(func))); }

engine::FrameTask HotUpdateManager::UpdatePackageForNetworkTest(binding::LuaCallback func) {
  if (engine::Application::isMobilePlatform() && !engine::NetworkStatus::Available()) {
    func.Invoke(false, false);
    co_return;
  }
  bool listOk = false, versionOk = false;
  std::string server;
  auto list = hotupdate::GetSmallList(AppConst::WebUrl + engine::content::kUrlConfigName + hotupdate::VersionQuery(hotupdate::TimeStamp()),
                                      hotupdate::kMaxUrlConfigBytes);
  co_await *list;
  if (!hotupdate::RequestFailed(list->result())) {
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
  auto version = hotupdate::GetSmallList(server + AppConst::PlatformName() + "StreamingAssets/version.txt" +
                                             hotupdate::VersionQuery(hotupdate::TimeStamp()),
                                         hotupdate::kMaxVersionFileBytes);
  co_await *version;
  versionOk = !hotupdate::RequestFailed(version->result());
  list.reset();
  version.reset();
  func.Invoke(listOk, versionOk);
}

void HotUpdateManager::ClosePanel() {
  if (screen_) screen_->ClosePanel();
}

void HotUpdateManager::ClearUpdateCache() {
  // The content's version first (inside the application's folder), then everything but
  // the preference store: it is no downloaded content, and its open database must not
  // lose its files under it.
  hotupdate::ClearDataDirectory(engine::ContentPath::DataDirectory(AppConst::AppName));
  const auto prefs = engine::PlayerPrefs::StoreFileNames();
  hotupdate::ClearDataDirectory(engine::Application::persistentDataPath(), {prefs.begin(), prefs.end()});
}

void HotUpdateManager::RebuildUpdatePackage() {
  ClearUpdateCache();
  Util::ResartApp();
}

}  // namespace GameHost

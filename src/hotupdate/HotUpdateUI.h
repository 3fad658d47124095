#pragma once
// The update screen: a status line, a progress bar and a message box with one button,
// shown as the confirmation box (content download), the failure box (retry) or the
// new-package box (download and install a new application package). It sits beside a
// UI panel on the scene object "HotUpdateUI" and holds no update logic: the update
// driver calls it and hands it the actions its buttons start.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/frame/FrameTask.h"
#include "engine/scene/Component.h"
#include "engine/ui/UIObject.h"
#include "hotupdate/FileDownload.h"

namespace GameHost {

class HotUpdateUI : public engine::Component {
 public:
  // What the buttons start in the update driver.
  struct Actions {
    std::function<void()> continueUpdate;  // confirmation box: start the downloads
    std::function<void()> checkNet;        // failure box: restart the flow
    std::function<void()> updateComplete;  // UpdateComplete: the finishing step
    // New-package box: how the application package is downloaded (the engine's
    // download-to-file mode).
    FileDownloadStarter startDownload;
  };
  static constexpr const char* kPackage = "HotUpdate";
  static constexpr const char* kComponent = "HotUpdateUI";

  void SetActions(Actions actions) { actions_ = std::move(actions); }

  // Binds the children of the panel's root and prepares the screen. The screen's UI
  // package is added first when the panel cannot find it. Without a panel, without the
  // package or with a screen that lacks a child the flow needs (logged), the host's own
  // plain screen takes its place under the same name, so the flow's state (status,
  // boxes, progress) is shown, traced and clickable all the same.
  void Init();
  void UpdateMsg(const std::string& text);
  void ShowProgress();
  void UpdateSize(const std::string& version, const std::string& sizeText);
  void UpdateProgress(int64_t bytes);
  void ShowBox(const std::string& text, std::function<void()> action, const std::string& buttonTitle);
  void UpdateFail(const std::string& text);
  void DownloadNewClient(const std::string& text, const std::string& packageUrl);
  engine::FrameTask DownloadApk();
  void ClickOK();
  void ClickSure();
  void RetryUpdate();
  void ClosePanel();
  void ClickCancle();
  void UpdateComplete();
  // Hides the message box and forgets its action (the box of a flow that restarted).
  void CloseBox();
  void OnDestroy() override;

  // The confirmation box's size text: "1023B", "1.00KB", "1536.00MB".
  static std::string FormatDownloadSize(int64_t bytes);
  // The target of the new application package.
  static std::string ApkPath();

  engine::ui::UIObject* mainView = nullptr;
  engine::ui::UIObject* totalSilder = nullptr;
  engine::ui::UIObject* totalTipTxt = nullptr;
  engine::ui::UIObject* messagePanel = nullptr;
  engine::ui::UIObject* btnOK = nullptr;
  engine::ui::UIObject* txtContent = nullptr;
  std::function<void()> okCall;
  int64_t totalDownSize = 0;
  int64_t curDownSize = 0;
  std::string apkUrl;

 private:
  void SelectPage(int page);
  void SetBar(double value, double max);

  Actions actions_;
  // Keeps the screen's objects alive for the raw fields above, even past the panel.
  std::shared_ptr<engine::ui::UIObject> screen_;
  bool plainScreen_ = false;  // screen_ is the host's own, placed on the UI root by Init
};

}  // namespace GameHost

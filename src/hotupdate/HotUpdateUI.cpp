/*
 * Drives the update screen: Init binds the content's own screen or builds a plain one, and later
 * calls write status, progress and boxes to the bound children. ShowBox keeps a single action in
 * okCall; a click on the button goes through ClickOK, which hides the box and runs that action,
 * ending in a callback of actions_ or in the DownloadApk task. UpdateMsg, SetBar and ShowProgress
 * test their pointers, so they do nothing before Init.
 */
#include "hotupdate/HotUpdateUI.h"

#include <charconv>
#include <stdexcept>

#include "core/AppConst.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/platform/ApkInstaller.h"
#include "engine/platform/Application.h"
#include "engine/platform/Java.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/UIPackage.h"
#include "engine/ui/UIPackageSource.h"
#include "engine/ui/UIPanel.h"
#include "resources/I18N_FixedTranslator.h"
#include "resources/UIPackageHelper.h"
#include "util/Util.h"

namespace GameHost {

namespace {

// The host's plain update screen: the children the flow uses and the page controller,
// for content that ships no screen (or one that lacks a child).
constexpr const char* kPlainScreenSource = R"({
  "name": "GameHostPlainUpdateScreen",
  "components": [{
    "name": "HotUpdateUI", "width": 640, "height": 1136,
    "controllers": [{"name": "type", "pages": ["start", "newPackage", "failure"]}],
    "children": [
      {"type": "text", "name": "title", "x": 40, "y": 1000, "width": 560, "height": 36},
      {"type": "progress", "name": "ProgressBar_Update", "x": 40, "y": 1050, "width": 560, "height": 24},
      {"type": "group", "name": "Panel_Message", "x": 70, "y": 420, "width": 500, "height": 300},
      {"type": "richtext", "name": "RichTextField_Content", "x": 100, "y": 450, "width": 440, "height": 160,
       "group": "Panel_Message"},
      {"type": "button", "name": "Button_OK", "x": 220, "y": 630, "width": 200, "height": 64, "title": "OK",
       "group": "Panel_Message"}
    ]}]
})";

// Registers the compiled source just long enough to create the object from it. The screen is put
// on UIRoot here, which is why OnDestroy has to take it off again.
std::shared_ptr<engine::ui::UIObject> CreatePlainScreen(const std::string& name) {
  const std::string description = engine::ui::CompileUIPackageSource(kPlainScreenSource);
  const std::string package = engine::ui::UIPackage::AddPackage(description, "", nullptr).name();
  auto screen = engine::ui::UIPackage::CreateObject(package, "HotUpdateUI");
  engine::ui::UIPackage::RemovePackage(package);  // scripts never see it
  screen->SetName(name);
  engine::ui::UIRoot::AddChild(screen);
  return screen;
}

// The content's screen, or nullptr (logged) when it cannot serve the flow.
engine::ui::UIObject* ContentScreen(engine::GameObject& object) {
  auto panel = object.GetComponent<engine::ui::UIPanel>();
  if (!panel) {
    engine::Log::Error("HotUpdateUI: the scene object has no UI panel; the host's plain update screen is shown");
    return nullptr;
  }
  // A null root may only mean that the package is not loaded yet, so ui() is asked again after
  // adding it; a second null counts as missing.
  if (!panel->ui()) UIPackageHelper::AddPackage(panel->packageName());
  engine::ui::UIObject* root = panel->ui();
  if (!root) {
    engine::Log::Error(engine::Format(
        "HotUpdateUI: UI package {0} has no component {1}; the host's plain update screen is shown",
        panel->packageName(), panel->componentName()));
    return nullptr;
  }
  // The status line ("title") may be left out: UpdateMsg then shows nothing.
  for (const char* child : {"Panel_Message", "RichTextField_Content", "Button_OK", "ProgressBar_Update"}) {
    // One missing child rejects the whole screen, because Init and ShowBox use these four without
    // null tests.
    if (!root->GetChild(child)) {
      engine::Log::Error(engine::Format("HotUpdateUI: the update screen of UI package {0} lacks {1}; the host's "
                                        "plain update screen is shown", panel->packageName(), child));
      engine::ui::UIRoot::RemoveChild(root);  // its paths are the plain screen's now
      return nullptr;
    }
  }
  return root;
}

}  // namespace

void HotUpdateUI::Init() {
  if (screen_) return;  // bound already
  if (engine::ui::UIObject* content = ContentScreen(gameObject())) {
    screen_ = content->shared_from_this();
  } else {
    screen_ = CreatePlainScreen(gameObject().GetName());
    // Tells OnDestroy that the screen was made here; a content screen stays unflagged and is not
    // removed there.
    plainScreen_ = true;
  }
  mainView = screen_.get();
  messagePanel = mainView->GetChild("Panel_Message");
  txtContent = mainView->GetChild("RichTextField_Content");
  btnOK = mainView->GetChild("Button_OK");
  totalSilder = mainView->GetChild("ProgressBar_Update");
  totalTipTxt = mainView->GetChild("title");
  messagePanel->SetVisible(false);
  // The handler is set once for every box; ShowBox only swaps the okCall that ClickOK runs.
  btnOK->SetClickHandler([this] { ClickOK(); });
  SetBar(0, 100);
  totalSilder->SetVisible(false);
  if (auto* bg = mainView->GetChild("bg")) {
    const float rootWidth = engine::ui::UIRoot::width();
    const float rootHeight = engine::ui::UIRoot::height();
    // Scales the background by the root's height and keeps its proportions, then centres it. With
    // a design height of 1000, an 800 x 1500 root and an initial width of 640, the width becomes
    // 960 and x becomes -80, so both sides overhang equally.
    const float width = rootHeight / AppConst::DesignDPI.y * bg->initWidth();
    bg->SetSize(width, rootHeight);
    bg->SetXY((rootWidth - width) * 0.5f, bg->y());
  }
  SelectPage(0);
}

// Pages go by index, in the order of the plain screen's controller: 0 start, 1 newPackage, 2
// failure. A screen without a "type" controller is left as it is.
void HotUpdateUI::SelectPage(int page) {
  if (!mainView) return;
  if (auto* type = mainView->GetController("type")) type->SetSelectedIndex(page);
}

// The caller chooses the scale: UpdateProgress passes bytes against the total, DownloadApk a
// fraction against 1.
void HotUpdateUI::SetBar(double value, double max) {
  if (!totalSilder) return;
  totalSilder->SetMax(max);
  totalSilder->SetValue(value);
}

void HotUpdateUI::UpdateMsg(const std::string& text) {
  if (totalTipTxt) totalTipTxt->SetText(text);
}

void HotUpdateUI::ShowProgress() {
  if (totalSilder) totalSilder->SetVisible(true);
}

// The unit is chosen before rounding: 1536 gives "1.50KB", while 1048575 is still below the MB
// limit and gives "1024.00KB". MB is the largest unit.
std::string HotUpdateUI::FormatDownloadSize(int64_t n) {
  if (n < 1024) return engine::Format("{0}B", n);
  if (n < 1048576) return engine::Format("{0:f2}KB", static_cast<float>(n) / 1024.0f);
  return engine::Format("{0:f2}MB", static_cast<float>(n) / 1048576.0f);
}

void HotUpdateUI::UpdateSize(const std::string&, const std::string& sizeText) {
  int64_t n = 0;
  const char* end = sizeText.data() + sizeText.size();
  auto [ptr, ec] = std::from_chars(sizeText.data(), end, n);
  // The whole text must be a number: "12MB" stops at the M, and empty or overflowing text sets ec.
  // Throwing here leaves the old total and box untouched.
  if (ec != std::errc() || ptr != end) throw std::invalid_argument("UpdateSize: \"" + sizeText + "\" is not a byte count");
  totalDownSize = n;
  ShowBox(I18NString::Of("hotupdate_code_008", FormatDownloadSize(n)), [this] { ClickSure(); },
          I18NString::Of("hotupdate_code_009"));
}

// Takes the running total, not an increment. After UpdateSize with "2000", a call with 500 sets
// the bar to 500 of 2000.
void HotUpdateUI::UpdateProgress(int64_t bytes) {
  curDownSize = bytes;
  UpdateMsg(I18NString::Of("hotupdate_code_010", Util::CountSize(curDownSize), Util::CountSize(totalDownSize)));
  SetBar(static_cast<double>(curDownSize), static_cast<double>(totalDownSize));
}

void HotUpdateUI::ShowBox(const std::string& text, std::function<void()> action, const std::string& buttonTitle) {
  // There is one slot, so a new box replaces the earlier action. It is stored even when no screen
  // is bound yet.
  okCall = std::move(action);
  if (!mainView) return;
  // ClosePanel may have hidden the whole screen, and the box could not be seen inside it.
  mainView->SetVisible(true);
  // Text and title first, so that whoever watches the box sees it whole when it shows.
  txtContent->SetText(text);
  btnOK->SetTitle(buttonTitle);
  messagePanel->SetVisible(true);
}

void HotUpdateUI::UpdateFail(const std::string& text) {
  SelectPage(2);
  ShowBox(text, [this] { RetryUpdate(); }, I18NString::Of("hotupdate_code_011"));
}

void HotUpdateUI::DownloadNewClient(const std::string& text, const std::string& packageUrl) {
  // Kept in a field because DownloadApk reads it only after the button is clicked.
  apkUrl = packageUrl;
  SelectPage(1);
  ShowBox(
      text,
      [this] {
        if (messagePanel) messagePanel->SetVisible(false);
        StartTask(DownloadApk());
      },
      I18NString::Of("hotupdate_code_012"));
}

std::string HotUpdateUI::ApkPath() { return engine::Application::persistentDataPath() + "/a.apk"; }

// Polls the download once per frame and mirrors it on the status line and the bar, then starts the
// installer. Each failure ends the task with a message on the status line or in the log.
engine::FrameTask HotUpdateUI::DownloadApk() {
  const std::string target = ApkPath();
  std::unique_ptr<FileDownload> download = actions_.startDownload ? actions_.startDownload(apkUrl, target) : nullptr;
  if (!download) {
    UpdateMsg("no download of the application package can be started");
    co_return;
  }
  while (!download->done()) {
    const double progress = download->progress();
    // The cast cuts off the fraction: a progress of 0.257 is shown as 25.
    UpdateMsg(I18NString::Of("hotupdate_code_013", static_cast<int>(progress * 100)));
    SetBar(progress, 1);
    co_await engine::NextFrame{};
  }
  if (!download->succeeded()) {
    UpdateMsg(download->error());
    co_return;
  }
  // Releases the download before the installer is given the target file.
  download.reset();
  UpdateMsg(I18NString::Of("hotupdate_code_014"));
  SetBar(1, 1);
  co_await engine::WaitForSeconds{1};
  engine::java::EnsureApkInstaller();
  try {
    engine::java::AndroidJavaClass installer(engine::java::kApkInstallerClass);
    installer.CallStatic<bool>("InstallApk", target);
  } catch (const std::exception& e) {
    engine::Log::Error(engine::Format("InstallApk {0} failed: {1}", target, e.what()));
  }
}

void HotUpdateUI::ClickOK() {
  // Hidden before the action runs, so a box that the action opens stays visible.
  if (messagePanel) messagePanel->SetVisible(false);
  // Runs a copy, since the action may call ShowBox or CloseBox, which would replace okCall while
  // it is still executing.
  if (auto action = okCall) action();
}

void HotUpdateUI::ClickSure() {
  if (actions_.continueUpdate) actions_.continueUpdate();
}

void HotUpdateUI::RetryUpdate() {
  if (actions_.checkNet) actions_.checkNet();
}

// Hides the whole screen but keeps okCall and the box's state; the next ShowBox makes the screen
// visible again.
void HotUpdateUI::ClosePanel() {
  if (mainView) mainView->SetVisible(false);
}

// Leaves the status line and bar alone. With okCall empty, a later ClickOK has nothing to run.
void HotUpdateUI::CloseBox() {
  okCall = nullptr;
  if (messagePanel) messagePanel->SetVisible(false);
}

void HotUpdateUI::OnDestroy() {
  if (plainScreen_) engine::ui::UIRoot::RemoveChild(screen_.get());
}

void HotUpdateUI::ClickCancle() { engine::Application::Quit(0); }

void HotUpdateUI::UpdateComplete() {
  if (actions_.updateComplete) actions_.updateComplete();
}

}  // namespace GameHost

// gamehost: runs the client on the headless engine.
//   gamehost run --app DIR [--data DIR] [--platform desktop|android] [--device FILE]
//                [--events FILE] [--sdk FILE] [--frames N] [--ui-trace] [--frame-times FILE]
//                [--profile-out FILE] [--screenshot FRAME:FILE.png] [--console] [--yes]
//   gamehost report PROFILE -o REPORT.html
//   gamehost pack SOURCE --version X.Y.Z --app OUT [--server OUT] [--base-url URL]
//                [--sign-key KEY.pem]
// DIR is the installed application: DIR/Lua holds the scripts, DIR/StreamingAssets the
// package content, DIR/settings.json the build settings.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/ConsoleInput.h"
#include "app/EventReplay.h"
#include "app/FrameTimesFile.h"
#include "app/TerminalView.h"
#include "core/AppConst.h"
#include "boot/Main.h"
#include "engine/platform/Application.h"
#include "engine/platform/DeviceProfile.h"
#include "engine/Engine.h"
#include "engine/FramePicture.h"
#include "engine/platform/SdkActivity.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/SendMessage.h"
#include "engine/base/Settings.h"
#include "engine/ui/UIPanel.h"
#include "hotupdate/HotUpdateManager.h"
#include "hotupdate/HotUpdateUI.h"
#include "script/DebugConsole.h"
#include <unistd.h>
#include "pack/Packer.h"
#include "profiler/ProfileReport.h"
#include "profiler/ProfileWriter.h"

namespace fs = std::filesystem;

namespace app::report_assets {
// Passed in this order by RunReport to BuildReportHtml. `extern` is needed because a const at
// namespace scope otherwise has internal linkage and would not refer to the generated definitions.
extern const std::string_view uplotJs, uplotCss, uplotLicence;  // generated from the npm package
}

namespace {

// Filled in by the option parser in main, which binds to these fields by reference. A field whose
// option is absent keeps the default here, and the code below reads an empty string as "not
// given".
struct RunOptions {
  std::string app;
  std::string data;
  std::string platform = "desktop";
  std::string device;
  std::string events;
  std::string sdk;
  int frames = 0;
  bool uiTrace = false;
  std::string frameTimes;
  std::string profileOut;
  bool yes = false;
  bool console = false;
  bool fixedFrameTime = false;
  std::vector<std::string> screenshots;  // "FRAME:FILE.png"
};

// --screenshot FRAME:FILE.png, parsed before the engine starts.
struct Screenshot {
  int frame;
  std::string file;
};

// Keeps the order and any duplicates of the requests and throws on the first malformed one. The
// first colon splits, so "30:out/a.png" gives frame 30 and "out/a.png", and a file name may itself
// contain colons.
std::vector<Screenshot> ParseScreenshots(const std::vector<std::string>& requests) {
  std::vector<Screenshot> out;
  for (const std::string& request : requests) {
    const size_t colon = request.find(':');
    int frame = 0;
    // The order of the tests matters: stoi runs only once everything before the colon is known to
    // be digits, at most nine of them, so it cannot throw or overflow (999999999 fits an int).
    // "-3:a.png" fails the digit test at position 0, "0:a.png" the final comparison.
    const bool number = colon != std::string::npos && colon > 0 && colon <= 9 &&
                        request.find_first_not_of("0123456789") == colon &&
                        (frame = std::stoi(request.substr(0, colon))) > 0;
    // An empty file name is refused too: in "30:" the colon is at 2 and the size is 3. Without a
    // colon `number` is already false, so the sum with npos is not evaluated.
    if (!number || colon + 1 == request.size())
      throw std::runtime_error("--screenshot " + request + ": expected FRAME:FILE.png with FRAME a frame number from 1");
    out.push_back({frame, request.substr(colon + 1)});
  }
  return out;
}

// Takes the first of XDG_DATA_HOME, HOME and the temporary folder that is available. A variable
// that is set but empty counts as unset, as it would otherwise yield a relative path.
std::string DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return (fs::path(xdg) / "gamehost").string();
  if (const char* home = std::getenv("HOME"); home && *home) return (fs::path(home) / ".local/share/gamehost").string();
  return (fs::temp_directory_path() / "gamehost").string();
}

// Everything that can fail on bad input happens here, before the engine starts.
void Prepare(const RunOptions& opt) {
  // With an error code is_directory returns false instead of throwing, so a missing folder gets
  // the message below rather than the library's. It also has to come before canonical, which
  // throws on a path that does not exist.
  std::error_code ec;
  if (!fs::is_directory(opt.app, ec)) throw std::runtime_error("application folder " + opt.app + " does not exist");
  const fs::path app = fs::canonical(opt.app);  // "." or "dir/" as a plain path in messages
  engine::Settings::Load(app / "settings.json");

  const std::string data = opt.data.empty() ? DefaultDataDir() : opt.data;
  // The error code is tested, not the return value: create_directories also returns false when the
  // folder is already there, which is fine. The canonical call on `data` below relies on the
  // folder existing by then.
  fs::create_directories(data, ec);
  if (ec) throw std::runtime_error("cannot create data folder " + data + ": " + ec.message());

  // The option parser admits just "desktop" and "android", so the else branch stands for desktop.
  engine::Application::SetPlatform(opt.platform == "android" ? engine::RuntimePlatform::Android
                                                             : engine::RuntimePlatform::Desktop);
  engine::Application::SetDataPath(app.string());
  engine::Application::SetStreamingAssetsPath((app / "StreamingAssets").string());
  engine::Application::SetPersistentDataPath(fs::canonical(data).string());
  if (!opt.device.empty()) engine::DeviceProfile::Load(opt.device);
  // LoadEvents runs before InstallEventReplay is entered, so if it throws, no replay is installed.
  if (!opt.events.empty()) app::InstallEventReplay(app::LoadEvents(opt.events));
  if (!opt.sdk.empty()) {
    engine::java::SdkActivity::LoadScenario(opt.sdk);
    // A warning only: the scenario stays loaded and the start goes on.
    if (opt.platform != "android")
      std::fprintf(stderr, "gamehost: --sdk is for --platform android; on the desktop the SDK stand-in answers\n");
  }
  GameHost::AppConst::ApplyBuildSettings();
  GameHost::HotUpdateManager::SetAutoConfirm(opt.yes);
}

// Returns the process exit code: 2 when the start fails, otherwise the engine's code, with a zero
// replaced if a picture was missed or an output file fails to close. Hooks and the observer must
// be in place before Engine::Run, and they refer to locals of this function, so the teardown order
// at the end matters.
int Run(const RunOptions& opt) {
  // Bad options and files that cannot be opened stop the start with exit code 2.
  std::vector<Screenshot> screenshots;
  // Declared outside the try block because the frame observer keeps plain pointers to these two
  // until the run is over. Null means the option was not given.
  std::unique_ptr<app::FrameTimesFile> frameTimes;
  std::unique_ptr<Profiling::ProfileWriter> profile;
  try {
    // Preparation and the screenshot requests come first, so a bad folder or a malformed request
    // ends the start before either output object is constructed.
    Prepare(opt);
    screenshots = ParseScreenshots(opt.screenshots);
    if (!opt.frameTimes.empty()) frameTimes = std::make_unique<app::FrameTimesFile>(opt.frameTimes);
    if (!opt.profileOut.empty()) profile = std::make_unique<Profiling::ProfileWriter>(opt.profileOut);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gamehost: %s\n", e.what());
    return 2;
  }
  // After each frame: its time line, its profile line, and the pictures asked for at that frame.
  int framesRun = 0;
  if (frameTimes || profile || !screenshots.empty())
    engine::Engine::Instance().SetFrameObserver(
        [&, file = frameTimes.get(), profile = profile.get()](auto start, auto work) {
          // A failed write asks the engine to quit but does not leave the observer: the profile
          // line and the pictures of this frame are still handled.
          if (file && !file->Write(start, work))
            engine::Engine::Instance().Quit(app::FrameTimesFile::kWriteFailedExitCode);
          if (profile) profile->WriteFrame(work);
          // Counted before the comparison below, so the first frame is number 1, as in the
          // option's syntax.
          ++framesRun;
          // No early exit from the loop: several requests may name the same frame, and each gets
          // its own file.
          for (const Screenshot& shot : screenshots) {
            if (shot.frame != framesRun) continue;
            std::string error;
            if (!engine::WriteFramePicture(shot.file, &error)) {
              std::fprintf(stderr, "gamehost: screenshot %s: %s\n", shot.file.c_str(), error.c_str());
              engine::Engine::Instance().Quit(1);
            }
          }
        });
  // --console: each line of standard input goes to the debug console, once it exists.
  std::unique_ptr<app::ConsoleInput> console;
  // Zero stands for "no hook added" and is what the removal after the run tests.
  engine::Engine::HookId consoleHook = 0;
  // Asked only after Prepare has loaded the settings. If the console is disabled, the run
  // continues without reading input.
  if (opt.console && !GameHost::DebugConsole::Enabled()) {
    std::fprintf(stderr, "gamehost: --console needs the setting %s: standard input is not read\n",
                 GameHost::DebugConsole::kSetting);
  } else if (opt.console) {
    console = std::make_unique<app::ConsoleInput>(STDIN_FILENO, GameHost::DebugConsole::kMaxCommandBytes);
    // The hook holds a plain pointer to the reader, so it must be removed before `console` is
    // reset.
    consoleHook = engine::Engine::Instance().AddFrameBeginHook([input = console.get()] {
      if (!GameHost::DebugConsole::HasInstance()) return;  // the lines wait for the game to start
      // Commands are addressed by object name, so the current name is fetched from the instance
      // each frame instead of being fixed when the hook is added.
      const std::string target = GameHost::DebugConsole::Instance()->gameObject().GetName();
      for (std::string& line : input->TakeLines()) engine::SendMessage(target, "RunCommand", std::move(line));
    });
  }
  // The terminal shows the update screen (and with --ui-trace every UI change).
  app::TerminalView view(stderr, isatty(STDERR_FILENO) != 0, opt.uiTrace);
  // The hook refers to the local `view`, which stays alive through both Engine::Run and DestroyAll
  // below.
  engine::Engine::Instance().AddLateFrameHook([&view] { view.Flush(); });
  // The boot scene: the update screen's object (its panel and component), then the
  // object holding the Main component.
  auto screen = engine::GameObject::Create(GameHost::HotUpdateUI::kComponent);
  // The panel is added first, so it is already on the object when HotUpdateUI is added; likewise
  // the whole screen exists before Main is.
  screen->AddComponent<engine::ui::UIPanel>(GameHost::HotUpdateUI::kPackage, GameHost::HotUpdateUI::kComponent);
  screen->AddComponent<GameHost::HotUpdateUI>();
  auto boot = engine::GameObject::Create("Main");
  boot->AddComponent<GameHost::Main>();
  engine::Engine::Instance().SetFixedFrameTime(opt.fixedFrameTime);
  // The steps after the run change `code` only while it is 0, so the first failure decides the
  // exit code.
  int code = engine::Engine::Instance().Run(opt.frames);
  // Hook first, then the reader it points to.
  if (consoleHook) engine::Engine::Instance().RemoveHook(consoleHook);
  console.reset();
  // Shutdown destroys every object, which runs the managers' destruction handlers.
  engine::Engine::Instance().DestroyAll();
  // Pushes out what is still buffered, including output from the destruction handlers, ahead of
  // the messages below.
  std::fflush(stdout);
  // The observer refers to `framesRun`, `screenshots` and the two writers, so it is detached
  // before the writers are closed and these locals go away.
  engine::Engine::Instance().SetFrameObserver(nullptr);
  // With 60 frames run, a request for frame 100 is reported here and turns a successful exit into
  // 1; one for frame 60 was handled by the observer.
  for (const Screenshot& shot : screenshots)
    if (shot.frame > framesRun) {
      std::fprintf(stderr, "gamehost: screenshot %s: the run ended after %d frames, before frame %d\n",
                   shot.file.c_str(), framesRun, shot.frame);
      if (code == 0) code = 1;
    }
  // Close stands before the test of `code`, so short-circuiting cannot skip it: both files are
  // closed even after an earlier failure, and just the exit code is left alone.
  if (frameTimes && !frameTimes->Close() && code == 0) code = app::FrameTimesFile::kWriteFailedExitCode;
  if (profile && !profile->Close() && code == 0) code = Profiling::ProfileWriter::kWriteFailedExitCode;
  return code;
}

// Returns 0 once the page is in place and 2 on any failure. Warnings from the reader are printed
// but do not stop the report.
int RunReport(const std::string& input, const std::string& output) {
  try {
    Profiling::Profile profile = Profiling::ReadProfile(input);
    for (const std::string& w : profile.warnings) std::fprintf(stderr, "gamehost report: warning: %s\n", w.c_str());
    const std::string page = Profiling::BuildReportHtml(
        profile, {app::report_assets::uplotJs, app::report_assets::uplotCss, app::report_assets::uplotLicence},
        "GameHost profile: " + fs::path(input).filename().string());
    // Written whole under a temporary name, then renamed: a half page is never left behind.
    const std::string temp = output + ".part";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out.write(page.data(), static_cast<std::streamsize>(page.size()));
      // Closed explicitly so that the flush happens before the check. Failures to open, write or
      // flush all leave the stream in a failed state, so the single test below covers the three.
      out.close();
      if (!out) throw Profiling::ProfileError("cannot write " + output);
    }
    std::error_code ec;
    // The error code form lets the message name the requested output instead of the temporary
    // file.
    fs::rename(temp, output, ec);
    if (ec) throw Profiling::ProfileError("cannot write " + output + ": " + ec.message());
    std::printf("gamehost report: %zu frames, %s written\n", profile.frame.size(), output.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gamehost report: %s\n", e.what());
    return 2;
  }
}

// Turns an exception from Pack into a message and exit code 2, the same code the other subcommands
// use for bad input.
int RunPack(const pack::PackOptions& opt) {
  try {
    auto summary = pack::Pack(opt);
    std::printf("gamehost pack: %d files written, %d unchanged, %d removed\n", summary.written, summary.reused,
                summary.removed);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gamehost pack: %s\n", e.what());
    return 2;
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"gamehost: runs a Lua-scripted game client on the headless engine"};
  // Exactly one subcommand is required, which is why the end of main can treat "neither pack nor
  // report" as run.
  cli.require_subcommand(1);
  RunOptions opt;
  auto* run = cli.add_subcommand("run", "run the client");
  run->add_option("--app", opt.app, "installed application folder")->required();
  run->add_option("--data", opt.data, "writable data folder (default: a per-user folder)");
  run->add_option("--platform", opt.platform, "platform to emulate")->check(CLI::IsMember({"desktop", "android"}));
  run->add_option("--device", opt.device, "device profile (JSON)");
  run->add_option("--events", opt.events, "engine events to replay (JSON)");
  run->add_option("--sdk", opt.sdk, "what the emulated phone's publisher SDK answers (JSON)");
  // Negative counts are refused at parsing, so Engine::Run receives 0 or more, 0 being the
  // default.
  run->add_option("--frames", opt.frames, "end after N frames")->check(CLI::Range(0, std::numeric_limits<int>::max()));
  run->add_flag("--fixed-frame-time", opt.fixedFrameTime,
                "advance engine time by 1 / frame rate every frame (replays give the same frames)");
  run->add_flag("--yes", opt.yes, "answer the content download's confirmation box");
  run->add_flag("--ui-trace", opt.uiTrace, "write every UI text, visibility and page change to standard error");
  run->add_flag("--console", opt.console,
                "run each line of standard input as a debug console command (needs the setting debugConsole)");
  run->add_option("--profile-out", opt.profileOut,
                  "write one JSON line per frame: frame, engine time, work time, every statistic and counter");
  // The target is a vector, so repeated uses add up; the FRAME:FILE form is checked later, in
  // ParseScreenshots.
  run->add_option("--screenshot", opt.screenshots,
                  "after frame FRAME, write a picture of the screen to FILE (PNG); FRAME:FILE, repeatable");
  run->add_option("--frame-times", opt.frameTimes, "write each frame's start (steady clock, ns) and work time (us) to FILE");
  pack::PackOptions packOpt;
  // Plain strings for the parser to bind to; they are copied into `packOpt` once parsing is done,
  // while the version and addresses are bound to its fields directly.
  std::string packSource, packApp, packServer, packKey;
  std::string reportIn, reportOut;
  auto* reportCmd = cli.add_subcommand("report", "build an HTML report with plots from a --profile-out file");
  reportCmd->add_option("PROFILE", reportIn, "profile file (JSON Lines)")->required();
  reportCmd->add_option("-o,--output", reportOut, "HTML page to write")->required();
  auto* packCmd = cli.add_subcommand("pack", "build the installed application and package server tree from a content source");
  packCmd->add_option("SOURCE", packSource, "content source folder")->required();
  packCmd->add_option("--version", packOpt.version, "content version X.Y.Z")->required();
  packCmd->add_option("--app", packApp, "installed application folder to write")->required();
  packCmd->add_option("--server", packServer, "package server tree to write");
  packCmd->add_option("--base-url", packOpt.baseUrl, "package server base address (with --server)");
  packCmd->add_option("--apk-url", packOpt.apkUrl, "application package address (default: under --base-url)");
  packCmd->add_option("--sign-key", packKey, "Ed25519 private key (PEM) to sign files.txt");
  // The macro returns from main itself on --help or a parse error, so the code below sees only a
  // valid command line.
  CLI11_PARSE(cli, argc, argv);
  if (packCmd->parsed()) {
    packOpt.source = packSource;
    packOpt.app = packApp;
    packOpt.server = packServer;
    packOpt.signKey = packKey;
    return RunPack(packOpt);
  }
  if (reportCmd->parsed()) return RunReport(reportIn, reportOut);
  return Run(opt);
}

/*
 * Plays one video file at a time into a render texture and hands that texture to a UI loader. A
 * file comes from an asset bundle or a download, is written under the video folder and set as the
 * player's URL. Preparation then runs, and the per-frame update starts playback once the prepared
 * event has set its flag. Three flags carry this state between the calls, the player's events and
 * the update. Init has to come first, because it makes the player and texture that the other steps
 * use.
 */
#include "video/Video.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/frame/Input.h"
#include "engine/frame/Time.h"
#include "engine/http/WebRequest.h"
#include "engine/platform/Application.h"
#include "engine/scene/GameObject.h"
#include "util/Util.h"

namespace {

constexpr const char* kLoadFailed = "加载视频资源失败,文件名:";  // "loading the video resource failed, file name:"
constexpr const char* kEscapeKey = "escape";
// A download lands here first and is renamed onto the video file only once it is whole
// and the server answered 2xx, so a failed one leaves the earlier file as it was.
constexpr const char* kDownloadSuffix = ".download";

bool IsPlainFileName(const std::string& name) {
  // The length 3 is given explicitly because the set ends in a NUL, which a plain C string would
  // cut off. "a/b.mp4" is refused, while "..mp4" passes.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

// Writes through a temporary file renamed over `path`: the file is old or whole, never half.
bool ReplaceFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::path temp = path;
  // Appends to the whole name, so "intro.mp4" becomes "intro.mp4.tmp" in the same folder, which
  // keeps the rename within one file system.
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a full disk shows up in the stream state tested next; without
    // it the error would come too late, in the destructor.
    out.close();
    if (!out) {
      std::remove(temp.c_str());
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) std::remove(temp.c_str());
  return !ec;
}

bool Is2xx(long code) { return code >= 200 && code < 300; }

}  // namespace

std::filesystem::path Video::VideoFolder() {
  return std::filesystem::path(engine::Application::persistentDataPath()) / "video";
}

std::filesystem::path Video::VideoFile(const std::string& fileName) {
  // SetVideoResource and DownLoad check the name themselves and report a bad one in the log, so
  // this throw is for other callers.
  if (!IsPlainFileName(fileName))
    throw std::invalid_argument(engine::Format("Video: '{0}' is not a plain file name", fileName));
  return VideoFolder() / fileName;
}

void Video::Init() {
  if (!videoPlayer || videoPlayer->IsDestroyed()) videoPlayer = gameObject().AddComponent<VideoPlayer>();
  // Each call makes a new texture of the current screen size. The player keeps drawing into the
  // earlier one until SetVideoPlayer runs again.
  rTexture = std::make_shared<engine::render::RenderTexture>(engine::Screen::width(), engine::Screen::height(), 24);
  isPlayVideo = isPrepared = playing = false;
}

void Video::SetVideoPlayer() {
  if (!videoPlayer) return;
  videoPlayer->SetTargetTexture(rTexture);
  VideoPlayer* player = videoPlayer.get();
  // The handlers capture this component by raw pointer, so OnDestroy has to clear them.
  videoPlayer->SetHandlers({
      .prepared = [this, player] { onPrepareFinished(player); },
      .finished = [this, player] { OnVideoPlayEnd(player); },
      .error = [this, player](const std::string& message) { OnErrorReceived(player, message); },
  });
}

void Video::SetGLoader(std::shared_ptr<engine::ui::UIObject> loader) {
  m_videoTexture = std::move(loader);
  AdaptiveResolution();
}

void Video::AdaptiveResolution() {
  if (m_videoTexture) m_videoTexture->SetFill(engine::ui::UIObject::Fill::Scale);
}

bool Video::SetVideoResource(const std::string& fileName) {
  if (!IsPlainFileName(fileName)) {
    engine::Log::Error(kLoadFailed + fileName + " (not a plain file name)");
    return false;
  }
  // For "intro.mp4" this opens "Video/intro.mp4.abpak" and then looks up an entry named
  // "intro.mp4" inside it. The bundle stays held until StopVideo, OnDestroy or the next load.
  ab = engine::AssetBundle::LoadFromFile(GameHost::Util::GetAssetBundlePath("Video/" + fileName + ".abpak"));
  std::optional<std::string> bytes;
  if (ab) {
    const std::string kind = ab->GetKind(fileName);
    if (kind == "text" || kind == "bytes") bytes = ab->LoadBytes(fileName);
  }
  if (!bytes) {
    engine::Log::Error(kLoadFailed + fileName);
    return false;
  }
  const std::filesystem::path target = VideoFile(fileName);
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  if (!ReplaceFile(target, *bytes)) {
    engine::Log::Error(engine::Format("{0}{1} (cannot write {2})", kLoadFailed, fileName, target.string()));
    return false;
  }
  SetUrl(target.string());
  return true;
}

void Video::SetUrl(const std::string& url) {
  if (videoPlayer) videoPlayer->SetUrl(url);
}

void Video::PlayVideo(binding::LuaFunction func) {
  Prepare();
  endCallback = std::move(func);
  // Update does nothing until this is set; it then waits for the prepared event before it starts
  // the player.
  isPlayVideo = true;
}

void Video::Prepare() {
  if (videoPlayer) videoPlayer->Prepare();
}

void Video::Play() {
  if (!videoPlayer) return;
  videoPlayer->Play();
  // A direct start begins its own time-out period.
  startTime = engine::Time::time();
  playing = isPlayVideo = true;
}

void Video::StopVideo() {
  // Also ends a preparation still under way, so that no late event follows.
  if (videoPlayer) videoPlayer->Stop();
  // Clearing isPrepared makes the next PlayVideo wait for its own prepared event instead of
  // starting on the old one.
  playing = isPrepared = isPlayVideo = false;
  if (ab && !ab->IsDestroyed()) {
    engine::Log::Error("abUnLoad");
    ab->Unload(false);
  }
  ab.reset();
}

void Video::DownLoadAndPlay(const std::string& url, const std::string& fileName, binding::LuaFunction func) {
  StartTask(DownLoad(url, fileName, std::move(func)));
}

// The parameters are taken by value because the coroutine outlives the call that starts it;
// references could dangle after the co_await.
engine::FrameTask Video::DownLoad(std::string url, std::string fileName, binding::LuaFunction func) {
  std::string failure;
  std::filesystem::path target;
  if (!IsPlainFileName(fileName)) {
    failure = "not a plain file name";
  } else {
    target = VideoFile(fileName);
    std::filesystem::path staging = target;
    staging += kDownloadSuffix;
    std::error_code ec;
    std::filesystem::create_directories(VideoFolder(), ec);
    auto request = engine::WebRequest::Download(url, staging, {.sha256 = false, .expectedMd5 = {}, .expectedSha256 = {}, .resumeKey = {}, .within = VideoFolder(), .expectedSize = -1});
    request->Send();
    co_await *request;
    // Only http and https addresses have a status to judge; for other schemes a successful result
    // is enough.
    const bool http = url.rfind("http", 0) == 0;
    if (request->result() != engine::WebResult::Success) {
      failure = request->error();
    } else if (http && !Is2xx(request->responseCode())) {
      failure = engine::Format("HTTP status {0}", request->responseCode());
    } else {
      std::filesystem::rename(staging, target, ec);
      if (ec) failure = ec.message();
    }
    request.reset();
    // Covers a failed transfer, a bad status and a failed rename; after a success the staging file
    // has already been moved away.
    if (!failure.empty()) std::filesystem::remove(staging, ec);
  }
  if (failure.empty()) {
    SetUrl(target.string());
    PlayVideo(std::move(func));
    co_return;
  }
  // Nothing new to play: the script's function runs as at any other end, rather than
  // the previous video playing in place of the one asked for.
  engine::Log::Error(engine::Format("Video: downloading {0} as '{1}' failed: {2}", url, fileName, failure));
  // Stops the earlier video before its callback is replaced, so that callback is not run for this
  // failure.
  StopVideo();
  endCallback = std::move(func);
  CallEnd();
}

void Video::onPrepareFinished(VideoPlayer* /*player*/) { isPrepared = true; }

void Video::OnErrorReceived(VideoPlayer* /*player*/, const std::string& message) {
  engine::Log::Warning("Video: " + message);
  StopVideo();
  CallEnd();
}

void Video::OnVideoPlayEnd(VideoPlayer* /*player*/) {
  // Stopping comes first because the callback may start another video from inside the call; in the
  // reverse order the stop would cancel it.
  StopVideo();
  CallEnd();
}

void Video::CallEnd() {
  // The reference is kept after the call, so one video can run it more than once, for example on
  // Escape and again at its end.
  if (endCallback) endCallback.PCall();
}

bool Video::TimedOut() {
  // With timeout 120 and a start at 10, playback goes on at 129.9, since 120 > 119.9, and is cut
  // at 130.
  if (timeout > engine::Time::time() - startTime) return false;
  StopVideo();  // the pinned behaviour: a cut at the time-out does not call endCallback
  return true;
}

void Video::Update() {
  if (engine::Input::GetKeyUp(kEscapeKey) && endCallback) {
    CallEnd();
    // The script may have destroyed this component in the callback, and then nothing below may
    // touch it.
    if (IsDestroyed()) return;
  }
  if (!isPlayVideo) return;
  if (playing) {
    if (TimedOut()) return;
  } else if (isPrepared && videoPlayer) {
    // The period is counted from here, so time spent preparing does not use up the timeout.
    startTime = engine::Time::time();
    videoPlayer->Play();
    playing = true;
    if (TimedOut()) return;
  }
  // The loader shows the render texture itself: set once, not a new wrapper each frame.
  if (videoPlayer && videoPlayer->isPlaying() && isPrepared && m_videoTexture && m_videoTexture->texture() != rTexture)
    m_videoTexture->SetTexture(rTexture);
}

void Video::OnApplicationPause(bool pause) {
  // Only the callback runs here; playback and the flags stay as they are, and resuming does
  // nothing.
  if (pause && endCallback) CallEnd();
}

void Video::OnDestroy() {
  if (videoPlayer) {
    // Handlers go before the stop, so that no event raised by it reaches a component being
    // destroyed.
    videoPlayer->SetHandlers({});
    videoPlayer->Stop();
  }
  playing = isPrepared = isPlayVideo = false;
  if (ab && !ab->IsDestroyed()) ab->Unload(false);
  ab.reset();
  endCallback.Release();
}

#pragma once
// The video player component of the scripts: plays one video file into a UI loader, for
// cut-scenes and intro films.
//
//   video:Init(); video:SetVideoPlayer(); video:SetGLoader(loader)
//   if video:SetVideoResource("intro.mp4") then video:PlayVideo(onOver) end
//   -- or: video:DownLoadAndPlay(url, "intro.mp4", onOver)
//
// Video files live in the folder "video/" of the writable data directory, under plain
// file names only. `endCallback` is one persistent reference to the script's function:
// called (without arguments) at the end of the video, on a player error, after a failed
// download, when Escape is released and when the application is paused; released when
// the component is destroyed. A playback that reaches `timeout` seconds is stopped
// without calling it.
#include <filesystem>
#include <memory>
#include <string>

#include "binding/Binding.h"
#include "engine/assets/AssetBundle.h"
#include "engine/frame/FrameTask.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/VideoPlayer.h"
#include "engine/scene/Component.h"
#include "engine/ui/UIObject.h"

class Video : public engine::Component {
 public:
  using VideoPlayer = engine::render::VideoPlayer;

  const char* TypeName() const override { return "Video"; }

  void Init();
  void SetVideoPlayer();
  void SetGLoader(std::shared_ptr<engine::ui::UIObject> loader);
  void AdaptiveResolution();
  bool SetVideoResource(const std::string& fileName);
  void SetUrl(const std::string& url);
  void PlayVideo(binding::LuaFunction func);
  void Prepare();
  void Play();
  void StopVideo();
  void DownLoadAndPlay(const std::string& url, const std::string& fileName, binding::LuaFunction func);
  engine::FrameTask DownLoad(std::string url, std::string fileName, binding::LuaFunction func);
  void onPrepareFinished(VideoPlayer* player);
  void OnErrorReceived(VideoPlayer* player, const std::string& message);
  void OnVideoPlayEnd(VideoPlayer* player);

  void Update() override;
  void OnApplicationPause(bool pause) override;
  void OnDestroy() override;

  // The folder of the video files: the writable data directory + "/video".
  static std::filesystem::path VideoFolder();
  // `fileName` inside VideoFolder(); throws std::invalid_argument for a name that is not
  // a plain file name (empty, ".", "..", a folder part, a NUL).
  static std::filesystem::path VideoFile(const std::string& fileName);

  std::shared_ptr<VideoPlayer> videoPlayer;
  std::shared_ptr<engine::render::RenderTexture> rTexture;
  bool isPlayVideo = false;
  bool isPrepared = false;
  bool playing = false;
  float timeout = 120;
  double startTime = 0;
  std::shared_ptr<engine::AssetBundle> ab;
  binding::LuaFunction endCallback;
  std::shared_ptr<engine::ui::UIObject> m_videoTexture;

 private:
  void CallEnd();
  bool TimedOut();
};

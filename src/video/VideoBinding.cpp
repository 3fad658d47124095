#include "video/VideoBinding.h"

#include <memory>
#include <optional>
#include <string>

#include "binding/Binding.h"
#include "engine/scene/GameObject.h"
#include "video/Video.h"

namespace GameHost {

void BindVideo(lua_State* L) {
  // The player arguments of the three event operations stand for the component's own
  // player: scripts pass what they like (nil, say).
  using Player = std::optional<binding::LuaValue>;
  binding::Class<Video>(L, "Video")
      .StaticFunction("Add",
                      [](const std::shared_ptr<engine::GameObject>& go) {
                        return go ? go->AddComponent<Video>() : nullptr;  // nil: no object to add to
                      })
      .Method("Init", &Video::Init)
      .Method("SetVideoResource", &Video::SetVideoResource)
      .Method("SetGLoader", &Video::SetGLoader)
      .Method("SetUrl", &Video::SetUrl)
      .Method("SetVideoPlayer", &Video::SetVideoPlayer)
      .Method("PlayVideo", &Video::PlayVideo)
      .Method("Prepare", &Video::Prepare)
      .Method("Play", &Video::Play)
      .Method("StopVideo", &Video::StopVideo)
      .Method("DownLoadAndPlay", &Video::DownLoadAndPlay)
      // The frame task starts at once on the component (scripts cannot hold one).
      .Method("DownLoad", &Video::DownLoadAndPlay)
      .Method("onPrepareFinished", [](Video& v, Player) { v.onPrepareFinished(v.videoPlayer.get()); })
      .Method("OnErrorReceived",
              [](Video& v, Player, const std::string& message) { v.OnErrorReceived(v.videoPlayer.get(), message); })
      .Method("OnVideoPlayEnd", [](Video& v, Player) { v.OnVideoPlayEnd(v.videoPlayer.get()); });
}

}  // namespace GameHost

// The video player over any file: FFmpeg probes the container and decodes whatever it
// finds, and the player ends with frames, an end or an error, never a crash or a hang.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/render/VideoPlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/gh-fuzz-video-" + std::to_string(::getpid());
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    std::abort();
  }
  engine::render::VideoPlayer player;
  player.SetTargetTexture(std::make_shared<engine::render::RenderTexture>(16, 16));
  player.SetUrl(path);
  player.Prepare();
  // Every frame of the file is due at once: the worker decodes it all (dropping frames).
  if (!player.WaitDecodedThrough(1e12, 60)) std::abort();
  player.Stop();
  return 0;
}

#pragma once
// A render texture: a width × height RGBA8 colour buffer, with or without a depth buffer.
// The headless renderer draws into it, a video player copies its frames into it, and a
// picture of it can be written out. Pixels are rows top to bottom, 4 bytes each.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/scene/Object.h"

namespace engine::render {

class RenderTexture : public Object {
 public:
  // Sizes are clamped to 1..kMaxSide, so a texture never asks for unbounded memory.
  static constexpr int kMaxSide = 8192;
  RenderTexture(int width, int height, int depthBits = 0);
  ~RenderTexture() override;
  const char* TypeName() const override { return "RenderTexture"; }

  int width() const { return width_; }
  int height() const { return height_; }
  int depthBits() const { return depthBits_; }  // 0: no depth buffer
  bool hasDepth() const { return depthBits_ > 0; }

  // The colour buffer is made on first use (Create) and freed by Release, as on a device.
  void Create();
  void Release();
  bool IsCreated() const { return !pixels_.empty(); }
  std::span<uint8_t> Pixels();  // creates the buffer when needed
  std::span<const uint8_t> Pixels() const { return pixels_; }
  // Exchanges the colour buffer with `buffer`, which must hold ByteSize() bytes (a video
  // frame decoded elsewhere becomes the content without a copy); false, and nothing
  // changed, for another size.
  bool SwapPixels(std::vector<uint8_t>& buffer);
  size_t ByteSize() const { return static_cast<size_t>(width_) * height_ * 4; }

  // Render textures alive in the process (created or not), for the profiler's figures.
  static int LiveCount();
  // Bytes of the buffers created (colour, and depth as a device would hold it).
  static int64_t LiveBytes();

 private:
  int width_;
  int height_;
  int depthBits_;
  std::vector<uint8_t> pixels_;
};

}  // namespace engine::render

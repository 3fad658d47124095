#include "engine/render/RenderTexture.h"

#include <algorithm>
#include <atomic>

namespace engine::render {
namespace {
std::atomic<int> liveTextures{0};
int ClampSide(int side) { return std::clamp(side, 1, RenderTexture::kMaxSide); }
}  // namespace

RenderTexture::RenderTexture(int width, int height, int depthBits)
    : Object("RenderTexture"), width_(ClampSide(width)), height_(ClampSide(height)),
      depthBits_(std::clamp(depthBits, 0, 32)) {
  ++liveTextures;
}

RenderTexture::~RenderTexture() { --liveTextures; }

void RenderTexture::Create() {
  if (pixels_.empty()) pixels_.assign(ByteSize(), 0);
}

void RenderTexture::Release() { std::vector<uint8_t>().swap(pixels_); }

std::span<uint8_t> RenderTexture::Pixels() {
  Create();
  return pixels_;
}

bool RenderTexture::SwapPixels(std::vector<uint8_t>& buffer) {
  if (buffer.size() != ByteSize()) return false;
  pixels_.swap(buffer);
  return true;
}

int RenderTexture::LiveCount() { return liveTextures.load(std::memory_order_relaxed); }

}  // namespace engine::render

/*
 * Holds a render target's pixels in main memory, allocated on first use and freed by Release, with
 * process-wide counters of live textures and their estimated device bytes.
 */
#include "engine/render/RenderTexture.h"

#include <algorithm>
#include <atomic>

namespace engine::render {
namespace {
std::atomic<int> liveTextures{0};
std::atomic<int64_t> liveBytes{0};
int ClampSide(int side) { return std::clamp(side, 1, RenderTexture::kMaxSide); }
}  // namespace

RenderTexture::RenderTexture(int width, int height, int depthBits)
    : Object("RenderTexture"), width_(ClampSide(width)), height_(ClampSide(height)),
      depthBits_(std::clamp(depthBits, 0, 32)) {
  ++liveTextures;
}

RenderTexture::~RenderTexture() {
  Release();
  --liveTextures;
}

// A device's buffers: the colour one and, with depth, depthBits rounded up to bytes.
static int64_t DeviceBytes(const RenderTexture& t) {
  // Depth of 24 bits adds (24 + 7) / 8 = 3 bytes per pixel. The casts make the products 64-bit.
  return static_cast<int64_t>(t.ByteSize()) + static_cast<int64_t>(t.width()) * t.height() * ((t.depthBits() + 7) / 8);
}

void RenderTexture::Create() {
  // An empty buffer means not created; returning early keeps the bytes from being counted twice.
  if (!pixels_.empty()) return;
  pixels_.assign(ByteSize(), 0);
  liveBytes += DeviceBytes(*this);
}

void RenderTexture::Release() {
  if (pixels_.empty()) return;
  // Swapping with a temporary frees the memory; clear() would keep the capacity.
  std::vector<uint8_t>().swap(pixels_);
  liveBytes -= DeviceBytes(*this);
}

std::span<uint8_t> RenderTexture::Pixels() {
  Create();
  return pixels_;
}

bool RenderTexture::SwapPixels(std::vector<uint8_t>& buffer) {
  // Only a buffer of the exact size is exchanged, without copying pixels.
  if (buffer.size() != ByteSize()) return false;
  pixels_.swap(buffer);
  return true;
}

int RenderTexture::LiveCount() { return liveTextures.load(std::memory_order_relaxed); }
int64_t RenderTexture::LiveBytes() { return liveBytes.load(std::memory_order_relaxed); }

}  // namespace engine::render

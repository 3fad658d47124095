/*
 * Holds RGBA8 pixels in memory, converts them to and from image files, and packs several textures
 * into one atlas. The code relies on the pixel vector holding exactly width * height * 4 bytes, so
 * whatever changes the sides also resizes the vector. Image files run top to bottom, so loading
 * and encoding both flip the rows. Packing first searches for a scale at which the images fit,
 * then resizes this texture and copies them in.
 */
#include "engine/render/Texture2D.h"

#include <algorithm>
#include <cmath>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <stb/stb_rect_pack.h>

namespace engine::render {
namespace {

int ClampSide(int side) { return std::clamp(side, 1, Texture2D::kMaxSide); }
// For example 300 gives 512 and 256 stays 256; anything below 2 gives 1.
int PowerOfTwoAtLeast(int n) {
  int p = 1;
  while (p < n) p <<= 1;
  return p;
}
// Out-of-range colours are clamped before scaling, since the cast would wrap them; 0.5 becomes
// 127.5 and rounds to 128.
uint8_t ToByte(float c) { return static_cast<uint8_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

Texture2D::Texture2D(int width, int height, std::string name)
    : Object(std::move(name)), width_(ClampSide(width)), height_(ClampSide(height)),
      pixels_(static_cast<size_t>(width_) * height_ * 4, 0) {}

void Texture2D::Reinitialize(int width, int height) {
  width_ = ClampSide(width);
  height_ = ClampSide(height);
  pixels_.assign(static_cast<size_t>(width_) * height_ * 4, 0);
}

glm::vec4 Texture2D::GetPixel(int x, int y) const {
  x = std::clamp(x, 0, width_ - 1);
  y = std::clamp(y, 0, height_ - 1);
  const uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
  return glm::vec4(p[0], p[1], p[2], p[3]) / 255.0f;
}

void Texture2D::SetPixel(int x, int y, const glm::vec4& rgba) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
  for (int c = 0; c < 4; ++c) p[c] = ToByte(rgba[c]);
}

bool Texture2D::LoadImage(std::span<const uint8_t> bytes, std::string* error) {
  auto fail = [error](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  // stb takes the length as an int, so a longer input is refused before the cast below.
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX)) return fail("no image bytes");
  int w = 0, h = 0, channels = 0;
  const int size = static_cast<int>(bytes.size());
  // The size first, so that a hostile header cannot make stb allocate a huge image.
  if (!stbi_info_from_memory(bytes.data(), size, &w, &h, &channels)) return fail(stbi_failure_reason());
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide)
    return fail("image of " + std::to_string(w) + "x" + std::to_string(h) + " pixels is too large");
  // The last argument asks for four channels whatever the file has; `channels` still reports the
  // file's own count. The buffer belongs to stb until it is freed below.
  stbi_uc* data = stbi_load_from_memory(bytes.data(), size, &w, &h, &channels, 4);
  if (!data) return fail(stbi_failure_reason());
  // Image files store the top row first; texture rows run bottom to top.
  width_ = w;
  height_ = h;
  pixels_.resize(static_cast<size_t>(w) * h * 4);
  const size_t row = static_cast<size_t>(w) * 4;
  // With h = 3, row 0 here comes from file row 2 and row 2 from file row 0.
  for (int y = 0; y < h; ++y) std::copy_n(data + (h - 1 - y) * row, row, pixels_.data() + y * row);
  stbi_image_free(data);
  return true;
}

std::vector<uint8_t> Texture2D::EncodeToPNG() const {
  std::vector<uint8_t> out;
  // Captures nothing, because stb takes a plain function pointer; `out` travels through the
  // context argument. stb may call it more than once, so it appends.
  auto write = [](void* context, void* data, int size) {
    auto* bytes = static_cast<uint8_t*>(data);
    static_cast<std::vector<uint8_t>*>(context)->insert(static_cast<std::vector<uint8_t>*>(context)->end(), bytes,
                                                         bytes + size);
  };
  // Negative stride: the last row (the top of the image) is written first.
  const int stride = width_ * 4;
  stbi_write_png_to_func(write, &out, width_, height_, 4, pixels_.data() + static_cast<size_t>(height_ - 1) * stride,
                         -stride);
  return out;
}

std::vector<UvRect> Texture2D::PackTextures(std::span<const std::shared_ptr<Texture2D>> textures, int padding,
                                            int maxSize) {
  maxSize = ClampSide(maxSize);
  padding = std::clamp(padding, 0, maxSize / 2);
  std::vector<UvRect> out(textures.size());
  std::vector<stbrp_rect> rects;
  int scale = 1;  // every image is shrunk by this factor
  // Each try starts again from the original sizes, with all images at the same scale: a width of
  // 300 is tried as 300, 150, 75 and so on.
  for (;; scale *= 2) {
    rects.clear();
    for (size_t i = 0; i < textures.size(); ++i) {
      if (!textures[i]) continue;
      stbrp_rect r{};
      // Missing textures are skipped, so the position in `rects` can differ from that in
      // `textures`; the id keeps the link.
      r.id = static_cast<int>(i);
      // Padding is added on one side only and is not scaled: 300 at scale 4 with padding 2 asks
      // for 77. The size never drops below one pixel, so thin images survive.
      r.w = std::max(1, textures[i]->width() / scale) + padding;
      r.h = std::max(1, textures[i]->height() / scale) + padding;
      rects.push_back(r);
    }
    // As many nodes as the target is wide, so that stb need not round widths up to save nodes.
    std::vector<stbrp_node> nodes(maxSize);
    stbrp_context context;
    stbrp_init_target(&context, maxSize, maxSize, nodes.data(), maxSize);
    if (rects.empty() || stbrp_pack_rects(&context, rects.data(), static_cast<int>(rects.size()))) break;
    if (scale >= kMaxSide) break;  // 1-pixel images that still do not fit: packed as far as they go
  }
  // The padding after the outermost images is left out, so it cannot push the atlas to the next
  // power of two.
  int usedW = 1, usedH = 1;
  for (const stbrp_rect& r : rects)
    if (r.was_packed) usedW = std::max(usedW, r.x + r.w - padding), usedH = std::max(usedH, r.y + r.h - padding);
  // maxSize need not be a power of two: with 700 allowed, a used width of 600 rounds to 1024 and
  // is cut back to 700, which still covers it.
  Reinitialize(std::min(PowerOfTwoAtLeast(usedW), maxSize), std::min(PowerOfTwoAtLeast(usedH), maxSize));
  for (const stbrp_rect& r : rects) {
    if (!r.was_packed) continue;
    const Texture2D& source = *textures[r.id];
    const int w = r.w - padding, h = r.h - padding;
    // Nearest source pixel for each atlas pixel (an exact copy when not scaled).
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Integer division picks the source column: 5 pixels shrunk to 2 read columns 0 and 2.
        const int sx = std::min(source.width() - 1, x * source.width() / w);
        const int sy = std::min(source.height() - 1, y * source.height() / h);
        std::copy_n(&source.pixels_[(static_cast<size_t>(sy) * source.width() + sx) * 4], 4,
                    &pixels_[(static_cast<size_t>(r.y + y) * width_ + r.x + x) * 4]);
      }
    // Divides by the final atlas size, so this must follow Reinitialize. Textures that were
    // missing or not packed keep the zero rectangle from `out`.
    out[r.id] = UvRect{static_cast<float>(r.x) / width_, static_cast<float>(r.y) / height_,
                       static_cast<float>(w) / width_, static_cast<float>(h) / height_};
  }
  return out;
}

}  // namespace engine::render

#pragma once
// A 2D texture: width × height RGBA8 pixels, rows bottom to top as texture coordinates
// run (v = 0 is the first row). Images read with stb_image; atlases packed with
// stb_rect_pack.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "engine/scene/Object.h"

namespace engine::render {

// A rectangle in texture coordinates (0..1 over the atlas).
struct UvRect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const UvRect&) const = default;
};

class Texture2D : public Object {
 public:
  static constexpr int kMaxSide = 8192;
  // Sizes are clamped to 1..kMaxSide; the pixels start transparent black.
  Texture2D(int width, int height, std::string name = "Texture2D");
  const char* TypeName() const override { return "Texture2D"; }

  int width() const { return width_; }
  int height() const { return height_; }
  std::span<uint8_t> pixels() { return pixels_; }
  std::span<const uint8_t> pixels() const { return pixels_; }
  // Colours 0..1; reads outside the texture are clamped to its edge.
  glm::vec4 GetPixel(int x, int y) const;
  void SetPixel(int x, int y, const glm::vec4& rgba);  // outside: ignored
  // Resizes to the new size, pixels transparent black.
  void Reinitialize(int width, int height);

  // Replaces size and pixels by a PNG/JPEG image's; false (with `error`, texture
  // unchanged) when the bytes are no image or one larger than kMaxSide.
  bool LoadImage(std::span<const uint8_t> bytes, std::string* error = nullptr);
  // The pixels as a PNG file's bytes.
  std::vector<uint8_t> EncodeToPNG() const;

  // Packs the textures into this texture, which becomes the atlas: at most maxSize
  // pixels square, `padding` pixels between images. Textures that do not fit together
  // are scaled down (halved, as often as needed). Returns one rectangle per texture,
  // in its order; a missing texture gets an empty rectangle. The atlas is sized to the
  // packed images (rounded up to powers of two).
  std::vector<UvRect> PackTextures(std::span<const std::shared_ptr<Texture2D>> textures, int padding,
                                   int maxSize = 2048);

 private:
  int width_, height_;
  std::vector<uint8_t> pixels_;
};

}  // namespace engine::render

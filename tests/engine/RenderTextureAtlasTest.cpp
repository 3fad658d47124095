// Texture2D: images in and out, and atlases packed with stb_rect_pack.
#include <cmath>
#include <cstring>

#include "EngineTestSupport.h"
#include "engine/render/Texture2D.h"

using namespace engine::render;

namespace {

// A texture whose every pixel tells its texture and place: (id, x, y, 255).
std::shared_ptr<Texture2D> Tagged(int id, int w, int h) {
  auto t = std::make_shared<Texture2D>(w, h);
  // The result is a view into the texture, so writing through it fills the texture directly.
  auto p = t->pixels();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* px = &p[(static_cast<size_t>(y) * w + x) * 4];
      // The casts keep the low eight bits, so a coordinate is unambiguous up to 255. The textures
      // here are at most 100 pixels on a side.
      px[0] = static_cast<uint8_t>(id), px[1] = static_cast<uint8_t>(x), px[2] = static_cast<uint8_t>(y), px[3] = 255;
    }
  return t;
}

// Points into the texture's own storage, four bytes per pixel and row by row, so the pointer must
// not be kept once the texture is resized or released.
const uint8_t* At(const Texture2D& t, int x, int y) { return &t.pixels()[(static_cast<size_t>(y) * t.width() + x) * 4]; }

TEST(RenderTextureAtlasTest, PackedRectsLieInsideTheAtlasApartAndCarryTheirPixels) {
  // The null entry checks that the result stays aligned with the input: it gets an empty rectangle
  // in its own place, and later textures keep their index.
  std::vector<std::shared_ptr<Texture2D>> sources = {Tagged(1, 64, 32), nullptr, Tagged(2, 100, 100), Tagged(3, 7, 5)};
  Texture2D atlas(1, 1);
  const int padding = 2;
  auto rects = atlas.PackTextures(sources, padding, 512);
  ASSERT_EQ(rects.size(), sources.size());
  EXPECT_EQ(rects[1], UvRect{});
  EXPECT_LE(atlas.width(), 512);
  // Subtracting one flips the lowest set bit and those below it, so the AND is zero for a single
  // bit: 256 & 255 is 0, but 96 & 95 is 64.
  EXPECT_EQ(atlas.width() & (atlas.width() - 1), 0);  // a power of two
  struct Px {
    int x, y, w, h;
  };
  std::vector<Px> placed;
  for (size_t i = 0; i < sources.size(); ++i) {
    if (!sources[i]) continue;
    const UvRect& r = rects[i];
    // Rectangles are fractions of the atlas. Rounding is needed because a product just below 100
    // would be cut to 99 by a plain cast.
    Px p{static_cast<int>(std::lround(r.x * atlas.width())), static_cast<int>(std::lround(r.y * atlas.height())),
         static_cast<int>(std::lround(r.width * atlas.width())), static_cast<int>(std::lround(r.height * atlas.height()))};
    EXPECT_EQ(p.w, sources[i]->width()) << i;  // room for all: not scaled
    EXPECT_EQ(p.h, sources[i]->height()) << i;
    EXPECT_GE(p.x, 0);
    EXPECT_GE(p.y, 0);
    EXPECT_LE(p.x + p.w, atlas.width());
    EXPECT_LE(p.y + p.h, atlas.height());
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x)
        ASSERT_EQ(0, std::memcmp(At(atlas, p.x + x, p.y + y), At(*sources[i], x, y), 4)) << i << " at " << x << "," << y;
    // Two rectangles are apart if the gap on at least one axis is as wide as the padding, on
    // either side. Each new one is compared with those placed before it, so every pair is tested
    // once and none against itself.
    for (const Px& q : placed)  // padded rectangles do not touch
      EXPECT_TRUE(p.x >= q.x + q.w + padding || q.x >= p.x + p.w + padding || p.y >= q.y + q.h + padding ||
                  q.y >= p.y + p.h + padding);
    placed.push_back(p);
  }
}

TEST(RenderTextureAtlasTest, TexturesTooLargeTogetherAreScaledDown) {
  std::vector<std::shared_ptr<Texture2D>> sources = {Tagged(1, 64, 64), Tagged(2, 64, 64), Tagged(3, 64, 64)};
  Texture2D atlas(1, 1);
  // Three textures of 64 × 64 need 12288 pixels and the atlas holds 4096. At half size they need
  // 3072 and fit, hence the width of 32/64 = 0.5.
  auto rects = atlas.PackTextures(sources, 0, 64);
  EXPECT_EQ(atlas.width(), 64);
  for (const UvRect& r : rects) {
    EXPECT_FLOAT_EQ(r.width, 0.5f);
    EXPECT_LE(r.x + r.width, 1.0f);
    EXPECT_LE(r.y + r.height, 1.0f);
  }
  // Scaled by half: atlas pixel (1,1) of texture 2 is its pixel (2,2).
  const int x = static_cast<int>(rects[1].x * 64), y = static_cast<int>(rects[1].y * 64);
  // Byte 0 is the texture's id and byte 1 the source column. Both happen to be 2 here.
  EXPECT_EQ(At(atlas, x + 1, y + 1)[0], 2);
  EXPECT_EQ(At(atlas, x + 1, y + 1)[1], 2);
}

TEST(RenderTextureAtlasTest, PngRoundTripKeepsPixelsAndRowOrder) {
  // Width and height differ and every pixel holds its position, so swapped sides or flipped rows
  // would show up.
  auto t = Tagged(9, 5, 3);
  auto png = t->EncodeToPNG();
  // The PNG signature alone takes eight bytes.
  ASSERT_GT(png.size(), 8u);
  Texture2D back(1, 1);
  std::string error;
  ASSERT_TRUE(back.LoadImage(png, &error)) << error;
  ASSERT_EQ(back.width(), 5);
  ASSERT_EQ(back.height(), 3);
  EXPECT_TRUE(std::equal(back.pixels().begin(), back.pixels().end(), t->pixels().begin()));
}

TEST(RenderTextureAtlasTest, BadImagesAreRefusedAndKeepTheTexture) {
  auto t = Tagged(1, 4, 4);
  // A real copy, since a view would follow any change made to the texture and the comparison could
  // not fail.
  const std::vector<uint8_t> before(t->pixels().begin(), t->pixels().end());
  auto png = Tagged(2, 2, 2)->EncodeToPNG();
  std::vector<uint8_t> truncated(png.begin(), png.begin() + png.size() / 2);
  // A PNG header that claims a 100000 × 100000 image.
  std::vector<uint8_t> huge = png;
  // PNG stores width and then height as big-endian 32-bit numbers from byte 16 on: 1 × 65536 +
  // 0x86 × 256 + 0xA0 = 100000.
  huge[16] = 0, huge[17] = 1, huge[18] = 0x86, huge[19] = 0xA0;
  huge[20] = 0, huge[21] = 1, huge[22] = 0x86, huge[23] = 0xA0;
  std::vector<uint8_t> notAnImage = {'h', 'e', 'l', 'l', 'o'};
  for (const std::vector<uint8_t>* bytes : {&truncated, &huge, &notAnImage}) {
    std::string error;
    EXPECT_FALSE(t->LoadImage(*bytes, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(t->width(), 4);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), t->pixels().begin()));
  }
}

}  // namespace

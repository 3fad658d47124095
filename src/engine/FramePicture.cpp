#include "engine/FramePicture.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <memory>

// The headers give the types only: Cairo and Pango are opened on the first picture (see
// LoadCairo), so a process that draws no picture never maps them.
#include <cairo.h>
#include <pango/pangocairo.h>

#include "engine/assets/Assets.h"
#include "engine/base/SharedLibrary.h"
#include "engine/platform/Application.h"
#include "engine/render/FrameRenderer.h"
#include "engine/render/GlPicture.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Camera.h"
#include "engine/render/RenderTexture.h"
#include "engine/ui/UIAsset.h"
#include "engine/ui/UIObject.h"
#include "engine/ui/UIPackage.h"

namespace engine {
namespace {

using ui::ObjectKind;
using ui::UIObject;

// The functions this file calls, by the library that holds them.
#define GH_CAIRO_FUNCTIONS(X)                                                                                 \
  X(cairo_arc) X(cairo_clip) X(cairo_close_path) X(cairo_create) X(cairo_destroy) X(cairo_fill)              \
  X(cairo_fill_preserve) X(cairo_get_source) X(cairo_image_surface_create) X(cairo_image_surface_get_data)   \
  X(cairo_image_surface_get_height) X(cairo_image_surface_get_stride) X(cairo_image_surface_get_width)       \
  X(cairo_move_to) X(cairo_new_sub_path) X(cairo_paint) X(cairo_pattern_set_extend) X(cairo_rectangle)       \
  X(cairo_restore) X(cairo_save) X(cairo_scale) X(cairo_set_line_width) X(cairo_set_source_rgb)             \
  X(cairo_set_source_rgba) X(cairo_set_source_surface) X(cairo_stroke) X(cairo_surface_destroy)             \
  X(cairo_surface_flush) X(cairo_surface_mark_dirty) X(cairo_surface_status) X(cairo_translate)
#define GH_PANGO_FUNCTIONS(X)                                                                            \
  X(pango_font_description_free) X(pango_font_description_from_string)                                  \
  X(pango_font_description_set_absolute_size) X(pango_layout_get_pixel_size) X(pango_layout_set_alignment) \
  X(pango_layout_set_font_description) X(pango_layout_set_text) X(pango_layout_set_width) X(pango_layout_set_wrap)
#define GH_PANGOCAIRO_FUNCTIONS(X) X(pango_cairo_create_layout) X(pango_cairo_show_layout)
#define GH_GOBJECT_FUNCTIONS(X) X(g_object_unref)

// Pointers named as the functions, so the drawing code below reads as plain Cairo and
// Pango; set once by LoadCairo and never changed after.
#define GH_POINTER(name) decltype(&::name) name = nullptr;
GH_CAIRO_FUNCTIONS(GH_POINTER)
GH_PANGO_FUNCTIONS(GH_POINTER)
GH_PANGOCAIRO_FUNCTIONS(GH_POINTER)
GH_GOBJECT_FUNCTIONS(GH_POINTER)
#undef GH_POINTER

// Opens the four libraries on the first call and resolves every function; the reason when
// one could not be had (empty when loaded). They stay open for the process (Pango keeps
// font caches and GLib types that outlive any one picture).
const std::string& LoadCairo() {
  static const std::string failure = [] {
#define GH_SLOT(name) base::Slot(#name, name),
    const base::SymbolSlot cairo[] = {GH_CAIRO_FUNCTIONS(GH_SLOT)};
    const base::SymbolSlot pango[] = {GH_PANGO_FUNCTIONS(GH_SLOT)};
    const base::SymbolSlot pangocairo[] = {GH_PANGOCAIRO_FUNCTIONS(GH_SLOT)};
    const base::SymbolSlot gobject[] = {GH_GOBJECT_FUNCTIONS(GH_SLOT)};
#undef GH_SLOT
    struct Library {
      std::string soname;
      std::span<const base::SymbolSlot> symbols;
    };
    const Library libraries[] = {{"libcairo.so.2", cairo},
                                 {"libgobject-2.0.so.0", gobject},
                                 {"libpango-1.0.so.0", pango},
                                 {"libpangocairo-1.0.so.0", pangocairo}};
    // Kept open for the process, see above (reachable, so no leak checker counts them).
    static auto* const opened = new std::array<base::SharedLibrary, sizeof(libraries) / sizeof(libraries[0])>;
    std::string error;
    for (size_t i = 0; i < std::size(libraries); ++i)
      if (!(*opened)[i].Open(std::span(&libraries[i].soname, 1), libraries[i].symbols, &error)) return error;
    return std::string();
  }();
  return failure;
}

struct Cairo {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  ~Cairo() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }
};

// Straight RGBA rows (top to bottom) into Cairo's premultiplied native-endian ARGB words.
void ToCairo(const uint8_t* rgba, int width, int height, bool bottomUp, cairo_surface_t* surface) {
  const int stride = cairo_image_surface_get_stride(surface);
  uint8_t* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    const int from = bottomUp ? height - 1 - y : y;
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &rgba[(static_cast<size_t>(from) * width + x) * 4];
      const uint32_t a = p[3];
      row[x] = a << 24 | (p[0] * a / 255) << 16 | (p[1] * a / 255) << 8 | (p[2] * a / 255);
    }
  }
  cairo_surface_mark_dirty(surface);
}

struct Surface {
  cairo_surface_t* surface = nullptr;
  explicit Surface(cairo_surface_t* s = nullptr) : surface(s) {}
  Surface(Surface&& o) noexcept : surface(o.surface) { o.surface = nullptr; }
  Surface& operator=(Surface&& o) noexcept {
    std::swap(surface, o.surface);
    return *this;
  }
  ~Surface() {
    if (surface) cairo_surface_destroy(surface);
  }
};

// A surface of the pixels; none when Cairo cannot make one of that size.
Surface SurfaceOf(const uint8_t* rgba, int width, int height, bool bottomUp) {
  Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(s.surface) != CAIRO_STATUS_SUCCESS) return Surface();
  ToCairo(rgba, width, height, bottomUp, s.surface);
  return s;
}

// The pictures of image sources met while drawing one frame, decoded once each.
class ImageSources {
 public:
  // What an image or loader shows: the texture set on it (a render texture, a video's
  // frames, a 2D texture), else the image of its package item (an atlas); nullptr:
  // nothing to show (a placeholder is drawn).
  cairo_surface_t* Of(const UIObject& o) {
    if (const auto& texture = o.texture()) {
      if (auto* rt = dynamic_cast<const render::RenderTexture*>(texture.get())) {
        if (auto it = surfaces_.find(rt); it != surfaces_.end()) return it->second.surface;
        if (!rt->IsCreated()) return nullptr;
        return Keep(rt, MeshesInto(*rt));
      }
      if (auto* t2 = dynamic_cast<const render::Texture2D*>(texture.get()))
        return Keep(texture.get(), SurfaceOf(t2->pixels().data(), t2->width(), t2->height(), true));
      return nullptr;
    }
    if (o.package().empty() || o.url().empty()) return nullptr;
    ui::UIPackage* package = ui::UIPackage::GetByName(o.package());
    ui::PackageItem* item = package ? package->GetItem(o.url()) : nullptr;
    const Object* asset = item ? item->asset().get() : nullptr;
    if (!asset) return nullptr;
    if (auto it = surfaces_.find(asset); it != surfaces_.end()) return it->second.surface;
    const std::string* bytes = nullptr;
    if (auto* u = dynamic_cast<const ui::UIAsset*>(asset)) bytes = &u->bytes();
    if (auto* t = dynamic_cast<const TextAsset*>(asset)) bytes = &t->bytes();
    render::Texture2D image(1, 1);
    if (!bytes || !image.LoadImage({reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()}))
      return Keep(asset, Surface());
    return Keep(asset, SurfaceOf(image.pixels().data(), image.width(), image.height(), true));
  }

 private:
  // A render texture as the frame left it; when cameras drew meshes into it (a
  // RenderImage), those draws are drawn into it with OpenGL over the colour the camera
  // cleared it to (the renderer draws no mesh pixels itself, so that is its first pixel).
  static Surface MeshesInto(const render::RenderTexture& rt) {
    std::vector<render::DrawRecord> into;
    for (const auto& d : render::LastFrameDraws())
      if (d.target == &rt && d.kind != render::DrawRecord::Kind::FullScreen) {
        into.push_back(d);
        into.back().reachesScreen = true;
      }
    auto pixels = rt.Pixels();
    std::vector<uint8_t> drawn;
    if (!into.empty()) {
      const glm::vec4 clear = glm::vec4(pixels[0], pixels[1], pixels[2], pixels[3]) / 255.0f;
      if (render::DrawPictureWithGl(into, rt.width(), rt.height(), clear, drawn, nullptr))
        return SurfaceOf(drawn.data(), rt.width(), rt.height(), false);
    }
    return SurfaceOf(pixels.data(), rt.width(), rt.height(), false);
  }
  cairo_surface_t* Keep(const void* key, Surface s) {
    return surfaces_.insert_or_assign(key, std::move(s)).first->second.surface;
  }
  std::map<const void*, Surface> surfaces_;
};

// The picture stretched over the box (edges padded, so a small atlas fills it evenly).
void Paint(cairo_t* cr, cairo_surface_t* image, double x, double y, double w, double h) {
  const int iw = cairo_image_surface_get_width(image), ih = cairo_image_surface_get_height(image);
  if (w <= 0 || h <= 0 || iw <= 0 || ih <= 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, w / iw, h / ih);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_restore(cr);
}

void Box(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min({r, w / 2, h / 2});
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, G_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
}

// A text in the box, one line per line of the text, wrapped at the box's width.
void Text(cairo_t* cr, const std::string& text, double x, double y, double w, double h, double size, bool centred,
          double r, double g, double b) {
  if (text.empty()) return;
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Noto Sans CJK SC");
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  if (w > 0) {
    pango_layout_set_width(layout, static_cast<int>(w * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  if (centred) pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  int tw = 0, th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);
  const double top = centred && h > th ? y + (h - th) / 2 : y;
  cairo_set_source_rgb(cr, r, g, b);
  cairo_move_to(cr, x, top);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

void DrawObject(cairo_t* cr, ImageSources& images, const UIObject& o, double ox, double oy) {
  if (!o.shown()) return;
  const double x = ox + o.x(), y = oy + o.y(), w = o.width(), h = o.height();
  const double fontSize = std::clamp(h > 0 ? h * 0.45 : 20.0, 12.0, 28.0);
  switch (o.kind()) {
    case ObjectKind::Component:
    case ObjectKind::Group:
      break;
    case ObjectKind::Button:
      Box(cr, x, y, w, h, 8);
      cairo_set_source_rgba(cr, 0.20, 0.45, 0.80, 0.95);
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, 0.85, 0.92, 1.0);
      cairo_set_line_width(cr, 2);
      cairo_stroke(cr);
      Text(cr, o.title(), x, y, w, h, fontSize, true, 1, 1, 1);
      break;
    case ObjectKind::ProgressBar: {
      Box(cr, x, y, w, h, h / 2);
      cairo_set_source_rgba(cr, 0.12, 0.12, 0.16, 0.9);
      cairo_fill(cr);
      const double part = o.max() > 0 ? std::clamp(o.value() / o.max(), 0.0, 1.0) : 0.0;
      if (part > 0) {
        Box(cr, x, y, w * part, h, h / 2);
        cairo_set_source_rgb(cr, 0.30, 0.80, 0.40);
        cairo_fill(cr);
      }
      break;
    }
    case ObjectKind::Image:
    case ObjectKind::Loader:
      if (cairo_surface_t* image = images.Of(o)) {
        Paint(cr, image, x, y, w, h);
        break;
      }
      cairo_rectangle(cr, x, y, w, h);
      cairo_set_source_rgba(cr, 0.35, 0.35, 0.40, 0.6);
      cairo_fill_preserve(cr);
      cairo_set_source_rgba(cr, 0.8, 0.8, 0.85, 0.8);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      Text(cr, o.url(), x + 4, y + 4, w - 8, 0, 12, false, 0.9, 0.9, 0.9);
      break;
    case ObjectKind::Text:
    case ObjectKind::RichText:
      Text(cr, o.text(), x + 1, y + 1, w, 0, fontSize, false, 0, 0, 0);  // a shadow keeps it readable
      Text(cr, o.text(), x, y, w, 0, fontSize, false, 1, 1, 1);
      break;
  }
  for (const auto& child : o.children()) DrawObject(cr, images, *child, x, y);
}

}  // namespace

bool DrawFramePicture(FramePicture& out, std::string* error) {
  const int width = std::clamp(Screen::width(), 1, render::RenderTexture::kMaxSide);
  const int height = std::clamp(Screen::height(), 1, render::RenderTexture::kMaxSide);
  auto main = Camera::main();
  const glm::vec4 background = main ? main->backgroundColor : glm::vec4(0, 0, 0, 1);
  if (const std::string& failure = LoadCairo(); !failure.empty()) {
    if (error) *error = "the picture libraries could not be loaded: " + failure;
    return false;
  }
  std::vector<uint8_t> rgba;
  if (!render::DrawPictureWithGl(render::LastFrameDraws(), width, height, background, rgba, error)) return false;

  // Cairo holds premultiplied native-endian ARGB words.
  Cairo c;
  c.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(c.surface) != CAIRO_STATUS_SUCCESS) {
    if (error) *error = "no picture surface of that size";
    return false;
  }
  ToCairo(rgba.data(), width, height, false, c.surface);
  const int stride = cairo_image_surface_get_stride(c.surface);
  const uint8_t* data = cairo_image_surface_get_data(c.surface);
  c.cr = cairo_create(c.surface);
  const float uiWidth = ui::UIRoot::width(), uiHeight = ui::UIRoot::height();
  if (uiWidth > 0 && uiHeight > 0) {
    // One scale for both axes, so texts keep their shape; a UI of another aspect is centred.
    const double scale = std::min(width / uiWidth, height / uiHeight);
    cairo_translate(c.cr, (width - uiWidth * scale) / 2, (height - uiHeight * scale) / 2);
    cairo_scale(c.cr, scale, scale);
  }
  ImageSources images;
  for (const auto& top : ui::UIRoot::children()) DrawObject(c.cr, images, *top, 0, 0);
  cairo_surface_flush(c.surface);

  out.width = width;
  out.height = height;
  out.rgba.resize(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const uint32_t v = row[x], a = v >> 24;
      uint8_t* p = &out.rgba[(static_cast<size_t>(y) * width + x) * 4];
      auto un = [a](uint32_t c) { return static_cast<uint8_t>(a ? std::min<uint32_t>(255, c * 255 / a) : 0); };
      p[0] = un(v >> 16 & 255), p[1] = un(v >> 8 & 255), p[2] = un(v & 255), p[3] = static_cast<uint8_t>(a);
    }
  }
  return true;
}

bool WriteFramePicture(const std::filesystem::path& file, std::string* error) {
  FramePicture picture;
  if (!DrawFramePicture(picture, error)) return false;
  render::Texture2D image(picture.width, picture.height);
  // Texture rows run bottom to top.
  const size_t row = static_cast<size_t>(picture.width) * 4;
  for (int y = 0; y < picture.height; ++y)
    std::copy_n(&picture.rgba[y * row], row, &image.pixels()[(picture.height - 1 - y) * row]);
  const std::vector<uint8_t> png = image.EncodeToPNG();
  std::filesystem::path temp = file;
  temp += ".part";
  {
    std::ofstream os(temp, std::ios::binary | std::ios::trunc);
    os.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    os.flush();
    if (!os) {
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      if (error) *error = "cannot write " + temp.string();
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    if (error) *error = "cannot write " + file.string();
    return false;
  }
  return true;
}

}  // namespace engine

#include "engine/FramePicture.h"

#include <algorithm>
#include <fstream>
#include <memory>

#include <cairo.h>
#include <pango/pangocairo.h>

#include "engine/platform/Application.h"
#include "engine/render/FrameRenderer.h"
#include "engine/render/GlPicture.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Camera.h"
#include "engine/ui/UIObject.h"

namespace engine {
namespace {

using ui::ObjectKind;
using ui::UIObject;

struct Cairo {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  ~Cairo() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }
};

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

void DrawObject(cairo_t* cr, const UIObject& o, double ox, double oy) {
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
  for (const auto& child : o.children()) DrawObject(cr, *child, x, y);
}

}  // namespace

bool DrawFramePicture(FramePicture& out, std::string* error) {
  const int width = std::clamp(Screen::width(), 1, render::RenderTexture::kMaxSide);
  const int height = std::clamp(Screen::height(), 1, render::RenderTexture::kMaxSide);
  auto main = Camera::main();
  const glm::vec4 background = main ? main->backgroundColor : glm::vec4(0, 0, 0, 1);
  std::vector<uint8_t> rgba;
  if (!render::DrawPictureWithGl(render::LastFrameDraws(), width, height, background, rgba, error)) return false;

  // Cairo holds premultiplied native-endian ARGB words.
  Cairo c;
  c.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(c.surface) != CAIRO_STATUS_SUCCESS) {
    if (error) *error = "no picture surface of that size";
    return false;
  }
  const int stride = cairo_image_surface_get_stride(c.surface);
  uint8_t* data = cairo_image_surface_get_data(c.surface);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      const uint32_t a = p[3];
      row[x] = a << 24 | (p[0] * a / 255) << 16 | (p[1] * a / 255) << 8 | (p[2] * a / 255);
    }
  }
  cairo_surface_mark_dirty(c.surface);
  c.cr = cairo_create(c.surface);
  const float uiWidth = ui::UIRoot::width(), uiHeight = ui::UIRoot::height();
  if (uiWidth > 0 && uiHeight > 0) {
    // One scale for both axes, so texts keep their shape; a UI of another aspect is centred.
    const double scale = std::min(width / uiWidth, height / uiHeight);
    cairo_translate(c.cr, (width - uiWidth * scale) / 2, (height - uiHeight * scale) / 2);
    cairo_scale(c.cr, scale, scale);
  }
  for (const auto& top : ui::UIRoot::children()) DrawObject(c.cr, *top, 0, 0);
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

#pragma once
// A picture of the last frame rendered, as a person would see the screen: the 3D draws
// drawn with OpenGL (render/GlPicture.h) under the UI toolkit's shown objects drawn with
// Cairo and Pango (boxes, buttons with their titles, progress bars, texts; CJK texts
// with Noto Sans CJK; images and loaders with the pixels they show, stretched over their
// box: the texture set on them, a render texture with the meshes cameras drew into it
// in that frame drawn by OpenGL too, else their package item's image, an atlas; a framed
// box with the item's name when there is none to show). The UI
// is laid out on the UI root's size and scaled to fit the picture, centred, one scale for
// both axes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace engine {

struct FramePicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // rows top to bottom
};

// The picture at the screen's size; false (with `error`) when it could not be drawn.
bool DrawFramePicture(FramePicture& out, std::string* error);
// Draws it and writes it as a PNG file, whole (a temporary file renamed into place):
// false (with `error`, no file left behind) on failure.
bool WriteFramePicture(const std::filesystem::path& file, std::string* error);

}  // namespace engine

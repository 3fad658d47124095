#pragma once
// Pictures of a frame's draws, drawn with OpenGL on Mesa's off-screen software renderer
// (OSMesa, llvmpipe): every recorded draw into the screen with its mesh, matrix and
// material ("_Color" × "_Opacity" when set, "_MainTex" when it is a 2D texture and the
// mesh has texture coordinates, light from the camera's direction), then the
// full-screen passes into the screen as fragment shaders ("Hidden/GreyScale" by
// "_LuminosityAmount"). Only frames asked for as pictures are drawn: the frame loop
// records, it does not draw.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "engine/render/FrameRenderer.h"

namespace engine::render {

// RGBA8 pixels, rows top to bottom (as an image file holds them), width × height, cleared
// to `background` first. False (with `error`) when no OpenGL context could be made.
bool DrawPictureWithGl(std::span<const DrawRecord> draws, int width, int height, const glm::vec4& background,
                       std::vector<uint8_t>& rgba, std::string* error);

}  // namespace engine::render

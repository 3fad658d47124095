#pragma once
// The headless renderer. Once per frame, after the scripts' late work, it walks the
// enabled cameras on active objects by depth (lowest first; equal depths in creation
// order) and records every draw a GPU would get: for each active, enabled renderer on
// a layer of the camera's culling mask, one draw per sub-mesh of its mesh with that
// sub-mesh's material; then the meshes queued with DrawMesh for this frame; then the
// camera's image effects (full-screen passes). No pixel of a mesh is drawn here: a draw
// is data (mesh, sub-mesh, material, counts). The target of a camera is cleared to its
// background colour, and full-screen passes do their pixel work on render textures.
//
// The counts of the last frame rendered are plain numbers the profiler reads.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

#include "engine/render/Mesh.h"
#include "engine/render/RenderTexture.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Component.h"
#include "engine/scene/Material.h"

namespace engine::render {

class SkinnedMeshRenderer;

struct DrawRecord {
  enum class Kind { Renderer, DrawMesh, FullScreen };
  Kind kind = Kind::Renderer;
  std::string camera;  // the camera's object name
  std::string object;  // the drawn object's name (empty for DrawMesh and passes)
  std::shared_ptr<const Mesh> mesh;  // nullptr for a full-screen pass
  // For a skinned-mesh renderer: the renderer, so that a picture draws the pose (the
  // frame loop records the shared mesh and bakes nothing).
  std::weak_ptr<const SkinnedMeshRenderer> skin;
  int subMesh = 0;
  std::shared_ptr<const Material> material;  // may be nullptr
  glm::mat4 matrix{1.0f};
  // The camera's projection × view for OpenGL (looking down -z), for pictures.
  glm::mat4 viewProjection{1.0f};
  int triangles = 0;
  int vertices = 0;
  const RenderTexture* target = nullptr;  // nullptr: the screen
  // Part of what ends on the screen: a screen camera's draws, its image effects'
  // in-between pictures included, in order (what a picture of the frame draws).
  bool reachesScreen = false;
};

struct FrameStats {
  int64_t drawCalls = 0;
  int64_t batches = 0;  // nothing is batched: one batch per draw call
  int64_t setPassCalls = 0;  // material changes between consecutive draws
  int64_t triangles = 0;
  int64_t vertices = 0;
  int64_t renderTextureChanges = 0;  // times the target changed between draws
  int64_t renderTextures = 0;        // render textures alive
  int64_t renderTextureBytes = 0;    // their created buffers
  int64_t cameras = 0;               // cameras rendered
};

// Renders the frame (the frame loop calls this).
void RenderFrame();
// Renders one camera now, enabled or not (a camera rendered on demand into a texture);
// its draws add to the counts of the frame in progress.
void RenderCamera(Camera& camera);

// Queues a mesh to be drawn in this frame by every camera that shows `layer`.
void DrawMesh(std::shared_ptr<const Mesh> mesh, const glm::mat4& matrix, std::shared_ptr<const Material> material,
              int layer, int subMesh = 0);
// A full-screen pass: `destination` (resized to the source when the sizes differ) gets
// `source` through the material's shader (a copy without material or pass). Counts one
// draw of a quad (2 triangles, 4 vertices).
void Blit(const RenderTexture& source, RenderTexture& destination,
          const std::shared_ptr<const Material>& material = nullptr);

// The counts and draws of the last frame rendered (RenderFrame), and of the frame in
// progress (draws since the last RenderFrame, RenderCamera ones included).
FrameStats LastFrameStats();
const std::vector<DrawRecord>& LastFrameDraws();

// A post-render hook: a component on a camera's object whose OnRenderImage runs after
// the camera has drawn, from the picture so far into the next. Effects chain in the
// order they were added; the last one writes the camera's target.
class ImageEffect : public Component {
 public:
  // The default passes the picture on unchanged.
  virtual void OnRenderImage(RenderTexture& source, RenderTexture& destination) { Blit(source, destination); }
};

}  // namespace engine::render

#pragma once
// After-images of a moving character: Play() makes, every `Interval` seconds for
// `Duration` seconds, a frozen copy of the meshes under this object (skinned parts baked
// in their current pose, plain meshes when `IncludeMeshFilter`), combined into one mesh in
// world space. Each copy is drawn every frame with its own copy of the effect material,
// its "_Opacity" fading from 1 to 0 over `FadeoutTime`, and is destroyed (mesh and
// material) when its time is up.
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>

#include "engine/render/Mesh.h"
#include "engine/scene/Component.h"
#include "engine/scene/Material.h"

struct GhostImange {
  std::shared_ptr<engine::render::Mesh> mesh;
  std::shared_ptr<engine::Material> material;
  glm::mat4 matrix{1.0f};  // not used: the mesh is in world space
  float duration = 0;
  float time = 0;
};

class GhostEffect : public engine::Component {
 public:
  bool IncludeMeshFilter = true;
  std::shared_ptr<engine::Material> EffectMaterial;
  float Duration = 5;
  float Interval = 0.5f;
  float FadeoutTime = 1;
  float mTime = 5;
  std::vector<GhostImange> mImageList;

  // Starts making after-images for `Duration` seconds; a second Play while one runs
  // shares `mTime` with it. An `Interval` <= 0 makes one image and stops.
  void Play();
  void LateUpdate() override;
  void OnDestroy() override;

 private:
  engine::FrameTask MakeImages();
  void MakeImage();
};

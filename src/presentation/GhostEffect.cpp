/*
 * Makes after-images at intervals and draws them while they fade. Play starts a frame task that
 * calls MakeImage between waits, MakeImage appends to mImageList, and LateUpdate ages, draws and
 * removes the entries. The list is independent of the task, so images already made go on fading
 * after mTime has run out.
 */
#include "presentation/GhostEffect.h"

#include <algorithm>
#include <string>

#include "engine/base/Log.h"
#include "engine/frame/Time.h"
#include "engine/render/FrameRenderer.h"
#include "engine/render/MeshRenderers.h"
#include "engine/scene/GameObject.h"

using engine::render::CombineInstance;
using engine::render::Mesh;

namespace {
constexpr const char* kOpacity = "_Opacity";

void DestroyImage(GhostImange& image) {
  engine::Destroy(image.mesh);
  engine::Destroy(image.material);
  image.mesh.reset();
  image.material.reset();
}
}  // namespace

void GhostEffect::Play() {
  mTime = Duration;
  StartTask(MakeImages());
}

// The first image comes before any wait. With Duration 5 and Interval 0.5, images are made at
// mTime 5, 4.5 and so on down to 0.5, which is 10 in all.
engine::FrameTask GhostEffect::MakeImages() {
  while (mTime > 0) {
    MakeImage();
    if (!(Interval > 0)) co_return;  // a non-positive interval would never use up mTime
    co_await engine::WaitForSeconds{Interval};
    mTime -= Interval;
  }
}

void GhostEffect::MakeImage() {
  std::vector<CombineInstance> entries;
  for (auto& skin : gameObject().GetComponentsInChildren<engine::render::SkinnedMeshRenderer>()) {
    if (!skin->isActiveAndEnabled()) continue;
    // The combined mesh has a single material, so the last active skinned part decides it for the
    // whole image.
    EffectMaterial = skin->sharedMaterial();
    auto baked = std::make_shared<Mesh>("GhostBake");
    skin->BakeMesh(*baked);
    // The world matrix in each entry puts the combined mesh in world space, which is why
    // LateUpdate draws it with an identity matrix.
    if (baked->subMeshCount() > 0) entries.push_back({baked, 0, skin->transform().localToWorldMatrix()});
  }
  if (IncludeMeshFilter) {
    // The combine only reads its sources, so the filter's mesh itself stands in for a copy.
    for (auto& filter : gameObject().GetComponentsInChildren<engine::render::MeshFilter>()) {
      std::shared_ptr<const Mesh> mesh = filter->sharedMesh();
      if (!mesh) mesh = filter->drawnMesh();  // its own mesh when it has no shared one
      if (mesh && mesh->subMeshCount() > 0) entries.push_back({mesh, 0, filter->transform().localToWorldMatrix()});
    }
  }
  if (entries.empty()) return;
  auto combined = std::make_shared<Mesh>("GhostImage");
  std::string error;
  if (!combined->CombineMeshes(entries, true, true, &error)) {
    engine::Log::Warning("GhostEffect: no after-image: " + error);
    return;
  }
  GhostImange image;
  image.mesh = std::move(combined);
  image.material = EffectMaterial ? EffectMaterial->Clone() : std::make_shared<engine::Material>("GhostImage");
  // Both times are fixed here, so a later change of FadeoutTime affects new images only.
  image.duration = image.time = FadeoutTime;
  mImageList.push_back(std::move(image));
}

void GhostEffect::LateUpdate() {
  const float dt = static_cast<float>(engine::Time::deltaTime());
  const int layer = gameObject().layer();
  for (auto& image : mImageList) {
    image.time -= dt;
    if (image.material->HasProperty(kOpacity)) {
      // A zero fade-out time fades at once.
      const float opacity = image.duration > 0 ? image.time / image.duration : 0.0f;
      // With duration 1 and 0.25 seconds left the opacity is 0.25. In the last frame the time can
      // fall below 0, hence the lower bound.
      image.material->SetFloat(kOpacity, std::max(0.0f, opacity));
    }
    engine::render::DrawMesh(image.mesh, glm::mat4(1.0f), image.material, layer);
  }
  std::erase_if(mImageList, [](GhostImange& image) {
    if (image.time > 0) return false;
    DestroyImage(image);
    return true;
  });
}

void GhostEffect::OnDestroy() {
  // Images still fading have no further LateUpdate to remove them, so they are destroyed here.
  for (auto& image : mImageList) DestroyImage(image);
  mImageList.clear();
}

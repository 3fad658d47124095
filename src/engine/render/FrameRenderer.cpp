#include "engine/render/FrameRenderer.h"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/base/ProcessState.h"
#include "engine/platform/Application.h"
#include "engine/render/MeshRenderers.h"
#include "engine/render/Shader.h"
#include "engine/scene/GameObject.h"

namespace engine::render {
namespace {

struct QueuedMesh {
  std::shared_ptr<const Mesh> mesh;
  glm::mat4 matrix;
  std::shared_ptr<const Material> material;
  int layer;
  int subMesh;
};

struct RenderState {
  std::vector<QueuedMesh> queued;
  std::vector<DrawRecord> draws, lastDraws;
  FrameStats stats, lastStats;
  glm::mat4 viewProjection{1.0f};  // of the camera being rendered
  const Material* lastMaterial = nullptr;
  const RenderTexture* lastTarget = nullptr;
  std::string camera;  // the camera being rendered
  bool toScreen = false;  // it draws (through its effects) into the screen
  // The screen's picture, made only when an image effect on a screen camera needs it,
  // and the in-between pictures of effect chains, by size.
  std::shared_ptr<RenderTexture> screen;
  std::vector<std::shared_ptr<RenderTexture>> scratch;
};

RenderState& State() { return ProcessState::Get<RenderState>(); }

void Record(RenderState& s, DrawRecord record) {
  ++s.stats.drawCalls;
  ++s.stats.batches;
  s.stats.triangles += record.triangles;
  s.stats.vertices += record.vertices;
  if (s.stats.drawCalls == 1 || record.material.get() != s.lastMaterial) ++s.stats.setPassCalls;
  if (record.target != s.lastTarget) ++s.stats.renderTextureChanges;
  s.lastMaterial = record.material.get();
  s.lastTarget = record.target;
  record.camera = s.camera;
  record.viewProjection = s.viewProjection;
  record.reachesScreen = record.reachesScreen || s.toScreen;
  s.draws.push_back(std::move(record));
}

void RecordMesh(RenderState& s, DrawRecord::Kind kind, std::string object, const std::shared_ptr<const Mesh>& mesh,
                int subMesh, std::shared_ptr<const Material> material, const glm::mat4& matrix,
                const RenderTexture* target, std::weak_ptr<const SkinnedMeshRenderer> skin = {}) {
  DrawRecord r;
  r.skin = std::move(skin);
  r.kind = kind;
  r.object = std::move(object);
  r.mesh = mesh;
  r.subMesh = subMesh;
  r.material = std::move(material);
  r.matrix = matrix;
  r.triangles = mesh->TriangleCount(subMesh);
  r.vertices = mesh->SubMeshVertexCount(subMesh);
  r.target = target;
  r.reachesScreen = target == nullptr;
  Record(s, std::move(r));
}

// A scratch picture of that size that is none of `busy`.
RenderTexture& Scratch(RenderState& s, int width, int height, const RenderTexture* busy) {
  for (auto& t : s.scratch)
    if (t->width() == width && t->height() == height && t.get() != busy) return *t;
  s.scratch.push_back(std::make_shared<RenderTexture>(width, height));
  s.scratch.back()->SetName("ImageEffect");
  return *s.scratch.back();
}

void Clear(RenderTexture& texture, const glm::vec4& color) {
  uint8_t rgba[4];
  for (int c = 0; c < 4; ++c) rgba[c] = static_cast<uint8_t>(std::clamp(color[c], 0.0f, 1.0f) * 255.0f + 0.5f);
  auto pixels = texture.Pixels();
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) std::copy_n(rgba, 4, &pixels[i]);
}

}  // namespace

void RenderCamera(Camera& camera) {
  RenderState& s = State();
  s.camera = camera.GetName();
  ++s.stats.cameras;
  std::vector<std::shared_ptr<ImageEffect>> effects;
  for (auto& e : camera.gameObject().GetComponents<ImageEffect>())
    if (e->isActiveAndEnabled()) effects.push_back(std::move(e));
  RenderTexture* finalTarget = camera.targetTexture.get();
  s.toScreen = finalTarget == nullptr;
  if (!finalTarget && !effects.empty()) {
    const int w = Screen::width(), h = Screen::height();
    if (!s.screen || s.screen->width() != w || s.screen->height() != h) {
      s.screen = std::make_shared<RenderTexture>(w, h);
      s.screen->SetName("Screen");
    }
    finalTarget = s.screen.get();
  }
  {
    const float aspect = finalTarget ? float(finalTarget->width()) / finalTarget->height()
                                     : float(Screen::width()) / std::max(1, Screen::height());
    const float nearPlane = std::max(1e-4f, camera.nearClipPlane);
    const float farPlane = std::max(nearPlane * 1.001f, camera.farClipPlane);
    const glm::mat4 projection =
        glm::perspective(glm::radians(std::clamp(camera.fieldOfView, 1.0f, 179.0f)), aspect, nearPlane, farPlane);
    // The engine's cameras look down +z; OpenGL's look down -z.
    s.viewProjection = projection * glm::scale(glm::mat4(1), glm::vec3(1, 1, -1)) * camera.transform().worldToLocalMatrix();
  }
  RenderTexture* target = effects.empty() ? finalTarget
                                          : &Scratch(s, finalTarget->width(), finalTarget->height(), nullptr);
  if (target) Clear(*target, camera.backgroundColor);
  // Draws into the screen are recorded with no target, as a device would see them.
  const RenderTexture* recorded = target == s.screen.get() ? nullptr : target;

  for (auto& renderer : FindObjectsOfType<Renderer>()) {
    if (!renderer->isActiveAndEnabled() || !camera.Shows(renderer->gameObject().layer())) continue;
    auto mesh = renderer->DrawnMesh();
    if (!mesh) continue;
    const glm::mat4 matrix = renderer->transform().localToWorldMatrix();
    const auto& materials = renderer->sharedMaterials();
    const auto skin = std::dynamic_pointer_cast<const SkinnedMeshRenderer>(renderer);
    for (int sm = 0; sm < mesh->subMeshCount(); ++sm) {
      std::shared_ptr<const Material> material =
          materials.empty() ? nullptr : materials[std::min<size_t>(sm, materials.size() - 1)];
      RecordMesh(s, DrawRecord::Kind::Renderer, renderer->GetName(), mesh, sm, std::move(material), matrix, recorded,
                 skin);
    }
  }
  for (const QueuedMesh& q : s.queued)
    if (camera.Shows(q.layer)) RecordMesh(s, DrawRecord::Kind::DrawMesh, {}, q.mesh, q.subMesh, q.material, q.matrix, recorded);

  // Image effects chain from the camera's picture to its target.
  RenderTexture* source = target;
  for (size_t i = 0; i < effects.size(); ++i) {
    RenderTexture& destination =
        i + 1 == effects.size() ? *finalTarget : Scratch(s, source->width(), source->height(), source);
    effects[i]->OnRenderImage(*source, destination);
    source = &destination;
  }
  s.toScreen = false;
}

void RenderFrame() {
  RenderState& s = State();
  std::vector<std::shared_ptr<Camera>> cameras = Camera::allCameras();
  std::stable_sort(cameras.begin(), cameras.end(), [](const auto& a, const auto& b) { return a->depth < b->depth; });
  for (auto& camera : cameras)
    if (!camera->IsDestroyed()) RenderCamera(*camera);
  s.stats.renderTextures = RenderTexture::LiveCount();
  s.stats.renderTextureBytes = RenderTexture::LiveBytes();
  s.lastStats = s.stats;
  s.lastDraws.swap(s.draws);
  s.draws.clear();
  s.stats = {};
  s.queued.clear();
  s.lastMaterial = nullptr;
  s.lastTarget = nullptr;
}

void DrawMesh(std::shared_ptr<const Mesh> mesh, const glm::mat4& matrix, std::shared_ptr<const Material> material,
              int layer, int subMesh) {
  if (!mesh || subMesh < 0 || subMesh >= mesh->subMeshCount()) return;
  State().queued.push_back(QueuedMesh{std::move(mesh), matrix, std::move(material), layer, subMesh});
}

void Blit(const RenderTexture& source, RenderTexture& destination, const std::shared_ptr<const Material>& material) {
  RenderState& s = State();
  DrawRecord r;
  r.kind = DrawRecord::Kind::FullScreen;
  r.triangles = 2;
  r.vertices = 4;
  r.target = &destination == s.screen.get() ? nullptr : &destination;
  r.reachesScreen = r.target == nullptr;
  r.material = material;
  Record(s, std::move(r));

  const RenderTexture* input = &source;
  if (source.width() != destination.width() || source.height() != destination.height()) {
    // Nearest-pixel scaling to the destination's size first.
    RenderTexture& scaled = Scratch(s, destination.width(), destination.height(), &destination);
    auto in = source.Pixels();
    auto out = scaled.Pixels();
    for (int y = 0; y < scaled.height() && !in.empty(); ++y)
      for (int x = 0; x < scaled.width(); ++x) {
        const size_t sx = static_cast<size_t>(x) * source.width() / scaled.width();
        const size_t sy = static_cast<size_t>(y) * source.height() / scaled.height();
        std::copy_n(&in[(sy * source.width() + sx) * 4], 4, &out[(static_cast<size_t>(y) * scaled.width() + x) * 4]);
      }
    input = &scaled;
  }
  std::shared_ptr<Shader> shader = material ? Shader::Find(material->shader()) : nullptr;
  if (shader && shader->pass()) {
    shader->pass()(material.get(), *input, destination);
  } else {
    auto in = input->Pixels();
    auto out = destination.Pixels();
    std::copy_n(in.begin(), std::min(in.size(), out.size()), out.begin());
  }
}

FrameStats LastFrameStats() { return State().lastStats; }
const std::vector<DrawRecord>& LastFrameDraws() { return State().lastDraws; }

}  // namespace engine::render

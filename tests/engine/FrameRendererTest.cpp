// The headless renderer: cameras by depth, layer tests, one draw per sub-mesh, the
// frame's counts, DrawMesh, and the post-render passes.
#include "EngineTestSupport.h"
#include "engine/render/FrameRenderer.h"
#include "engine/render/MeshRenderers.h"
#include "engine/render/Shader.h"

using namespace engine;
using namespace engine::render;

namespace {

class FrameRendererTest : public enginetest::EngineTest {};

// n sub-meshes of one triangle each over 3 + n vertices (a fan).
std::shared_ptr<Mesh> Fan(int subMeshes) {
  MeshData d;
  for (int i = 0; i < 3 + subMeshes; ++i) d.vertices.push_back({float(i), 0, 0});
  for (int s = 0; s < subMeshes; ++s) d.subMeshes.push_back({0, s + 1, s + 2});
  auto m = std::make_shared<Mesh>("fan");
  EXPECT_TRUE(m->SetData(d));
  return m;
}

std::shared_ptr<Camera> MakeCamera(const char* name, float depth, int mask = -1) {
  auto camera = GameObject::Create(name)->AddComponent<Camera>();
  camera->depth = depth;
  camera->cullingMask = mask;
  return camera;
}

std::shared_ptr<GameObject> MakeDrawn(const char* name, int layer, std::shared_ptr<Mesh> mesh,
                                      std::vector<std::shared_ptr<Material>> materials) {
  auto go = GameObject::Create(name);
  go->SetLayer(layer);
  go->AddComponent<MeshFilter>()->SetSharedMesh(std::move(mesh));
  go->AddComponent<MeshRenderer>()->SetSharedMaterials(std::move(materials));
  return go;
}

TEST_F(FrameRendererTest, CountsMatchAHandCount) {
  auto red = std::make_shared<Material>("red"), blue = std::make_shared<Material>("blue");
  MakeCamera("late", 5);          // sees everything
  MakeCamera("early", -1, 1 << 3);  // sees layer 3 only
  MakeDrawn("three", 0, Fan(3), {red, blue});  // sub-meshes 1 and 2 use blue
  MakeDrawn("ui", 3, Fan(1), {red});
  MakeDrawn("bare", 0, nullptr, {red});                  // no mesh: no draw
  MakeDrawn("off", 0, Fan(1), {red})->SetActive(false);  // inactive: no draw
  Engine::Instance().RunFrames(1);

  const auto& draws = LastFrameDraws();
  std::vector<std::string> seen;
  for (const DrawRecord& d : draws) seen.push_back(d.camera + ":" + d.object + "#" + std::to_string(d.subMesh));
  EXPECT_EQ(seen, (std::vector<std::string>{"early:ui#0", "late:three#0", "late:three#1", "late:three#2", "late:ui#0"}));
  const FrameStats s = LastFrameStats();
  EXPECT_EQ(s.cameras, 2);
  EXPECT_EQ(s.drawCalls, 5);
  EXPECT_EQ(s.batches, 5);
  // red (early ui), red (three#0), blue, blue, red: the first and two changes.
  EXPECT_EQ(s.setPassCalls, 3);
  EXPECT_EQ(s.triangles, 5);
  EXPECT_EQ(s.vertices, 5 * 3);  // each fan triangle uses three vertices
  EXPECT_EQ(s.renderTextureChanges, 0);
}

TEST_F(FrameRendererTest, DisabledCamerasDrawNothingAndCountsAreOneFrames) {
  auto camera = MakeCamera("cam", 0);
  MakeDrawn("a", 0, Fan(2), {});
  Engine::Instance().RunFrames(2);
  EXPECT_EQ(LastFrameStats().drawCalls, 2);  // not 4: counts are per frame
  EXPECT_EQ(LastFrameDraws()[0].material, nullptr);
  camera->SetEnabled(false);
  Engine::Instance().RunFrames(1);
  EXPECT_EQ(LastFrameStats().drawCalls, 0);
  // Rendered on demand, a disabled camera draws into the frame in progress.
  RenderCamera(*camera);
  Engine::Instance().RunFrames(1);
  EXPECT_EQ(LastFrameStats().drawCalls, 2);
}

TEST_F(FrameRendererTest, DrawMeshIsDrawnOnceByEachCameraShowingItsLayer) {
  MakeCamera("all", 0);
  MakeCamera("five", 1, 1 << 5);
  auto mesh = Fan(2);
  auto glow = std::make_shared<Material>("glow");
  DrawMesh(mesh, glm::mat4(1), glow, 5, 1);
  DrawMesh(mesh, glm::mat4(1), glow, 5, 7);  // no such sub-mesh: ignored
  Engine::Instance().RunFrames(1);
  ASSERT_EQ(LastFrameDraws().size(), 2u);
  EXPECT_EQ(LastFrameDraws()[1].kind, DrawRecord::Kind::DrawMesh);
  EXPECT_EQ(LastFrameDraws()[1].camera, "five");
  EXPECT_EQ(LastFrameStats().setPassCalls, 1);
  Engine::Instance().RunFrames(1);
  EXPECT_EQ(LastFrameStats().drawCalls, 0);  // queued for one frame only
}

TEST_F(FrameRendererTest, TargetTexturesAreClearedAndCountedAsChanges) {
  auto toTexture = MakeCamera("rt", 0);
  toTexture->targetTexture = std::make_shared<RenderTexture>(4, 2, 24);
  toTexture->backgroundColor = {1, 0, 0, 1};
  MakeCamera("screen", 1);
  MakeDrawn("a", 0, Fan(1), {});
  const int64_t bytesBefore = RenderTexture::LiveBytes();
  Engine::Instance().RunFrames(1);
  const FrameStats s = LastFrameStats();
  EXPECT_EQ(s.renderTextureChanges, 2);  // into the texture, back to the screen
  EXPECT_GE(s.renderTextures, 1);
  EXPECT_EQ(RenderTexture::LiveBytes() - bytesBefore, 4 * 2 * (4 + 3));  // colour and 24-bit depth
  auto px = toTexture->targetTexture->Pixels();
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 0);
  EXPECT_EQ(px[3], 255);
  toTexture->targetTexture.reset();
  EXPECT_EQ(RenderTexture::LiveBytes(), bytesBefore);
}

// A grey-scale effect: the camera's red picture reaches its target half way to grey.
class Grey : public ImageEffect {
 public:
  std::shared_ptr<Material> material = std::make_shared<Material>("grey", "Hidden/GreyScale");
  void OnRenderImage(RenderTexture& source, RenderTexture& destination) override {
    material->SetFloat("_LuminosityAmount", 0.5f);
    Blit(source, destination, material);
  }
};

TEST_F(FrameRendererTest, ImageEffectsChainIntoTheTarget) {
  auto camera = MakeCamera("cam", 0);
  camera->targetTexture = std::make_shared<RenderTexture>(2, 2);
  camera->backgroundColor = {1, 0, 0, 1};
  camera->gameObject().AddComponent<Grey>();
  camera->gameObject().AddComponent<ImageEffect>();  // passes it on
  Engine::Instance().RunFrames(1);
  auto px = camera->targetTexture->Pixels();
  // luminance of red: 0.299 * 255 = 76.2; half way: 255 + (76.2 - 255) / 2 = 165.6.
  EXPECT_EQ(px[0], 166);
  EXPECT_EQ(px[1], 38);  // 0 + 76.2 / 2
  EXPECT_EQ(px[3], 255);
  EXPECT_EQ(LastFrameStats().drawCalls, 2);  // two full-screen passes
  EXPECT_EQ(LastFrameStats().triangles, 4);
}

TEST_F(FrameRendererTest, ShadersByName) {
  ASSERT_NE(Shader::Find("Hidden/GreyScale"), nullptr);
  EXPECT_TRUE(Shader::Find("Standard")->isSupported());
  EXPECT_EQ(Shader::Find("No/Such"), nullptr);
  Shader::Register(std::make_shared<Shader>("Legacy/Old", false, nullptr));
  EXPECT_FALSE(Shader::Find("Legacy/Old")->isSupported());
  Engine::Reset();
  EXPECT_EQ(Shader::Find("Legacy/Old"), nullptr);
}

}  // namespace

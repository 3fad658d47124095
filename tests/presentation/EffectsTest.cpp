// The visual effects on the headless renderer, with a fixed frame time of 1/8 s (exact in
// binary, so time arithmetic is exact): after-images and their draws, the grey-scale pass,
// exploding pieces, spawned copies, and skins combined onto a skeleton with an atlas.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/Engine.h"
#include "engine/base/Log.h"
#include "engine/physics/Rigidbody.h"
#include "engine/profiling/Statistics.h"
#include "engine/render/FrameRenderer.h"
#include "engine/render/MeshRenderers.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/ObjectTemplate.h"
#include "pack/Packer.h"
#include "presentation/CellExplosion.h"
#include "presentation/CombineSkin.h"
#include "presentation/EffectsBinding.h"
#include "presentation/GhostEffect.h"
#include "presentation/GreyScreen.h"
#include "presentation/ObjectInstance.h"
#include "binding/Binding.h"
#include "support/FreshEngine.h"
#include "support/HostFixture.h"

using namespace engine;
using namespace engine::render;

namespace {

constexpr double kFrame = 0.125;

class EffectsTest : public testsupport::FreshEngineTest {
 protected:
  void SetUp() override {
    FreshEngineTest::SetUp();
    Engine::Instance().SetFakeDeltaTime(kFrame);
  }
  static int Run(int frames) { return Engine::Instance().RunFrames(frames); }
};

std::shared_ptr<Camera> MakeCamera() {
  auto camera = GameObject::Create("Cam")->AddComponent<Camera>();
  camera->cullingMask = -1;
  return camera;
}

// A strip of `quads` quads (4 + 2 (quads - 1) vertices, 2 triangles each), one sub-mesh,
// uv = position, every vertex on bone 0 of one bind pose.
std::shared_ptr<Mesh> Strip(int quads, int subMeshes = 1) {
  MeshData d;
  for (int i = 0; i <= quads; ++i) {
    d.vertices.push_back({float(i), 0, 0});
    d.vertices.push_back({float(i), 1, 0});
  }
  for (size_t v = 0; v < d.vertices.size(); ++v) {
    d.uv.push_back({d.vertices[v].x / quads, d.vertices[v].y});
    BoneWeight w;
    w.weight = {1, 0, 0, 0};
    d.boneWeights.push_back(w);
  }
  d.bindposes.push_back(glm::mat4(1.0f));
  d.subMeshes.resize(subMeshes);
  for (int q = 0; q < quads; ++q) {
    const int a = 2 * q;
    auto& tris = d.subMeshes[q % subMeshes];
    tris.insert(tris.end(), {a, a + 1, a + 2, a + 1, a + 3, a + 2});
  }
  auto m = std::make_shared<Mesh>("strip");
  EXPECT_TRUE(m->SetData(d));
  return m;
}

// `quads` separate quads (4 vertices each, uv 0..1 over each), quad q in sub-mesh q % subMeshes,
// every vertex on bone 0 of one bind pose.
std::shared_ptr<Mesh> Quads(int quads, int subMeshes) {
  MeshData d;
  d.subMeshes.resize(subMeshes);
  for (int q = 0; q < quads; ++q) {
    const int a = static_cast<int>(d.vertices.size());
    for (glm::vec2 corner : {glm::vec2(0, 0), glm::vec2(0, 1), glm::vec2(1, 0), glm::vec2(1, 1)}) {
      d.vertices.push_back({corner.x + 2 * q, corner.y, 0});
      d.uv.push_back(corner);
      BoneWeight w;
      w.weight = {1, 0, 0, 0};
      d.boneWeights.push_back(w);
    }
    d.subMeshes[q % subMeshes].insert(d.subMeshes[q % subMeshes].end(), {a, a + 1, a + 2, a + 1, a + 3, a + 2});
  }
  d.bindposes.push_back(glm::mat4(1.0f));
  auto m = std::make_shared<Mesh>("quads");
  EXPECT_TRUE(m->SetData(d));
  return m;
}

// A character: a skinned body (3 quads, 8 vertices, one bone) and a plain sword mesh
// (1 quad, 4 vertices) under it.
struct Character {
  std::shared_ptr<GameObject> root;
  std::shared_ptr<GhostEffect> ghost;
  std::shared_ptr<Material> material;
};
Character MakeCharacter(bool withOpacity = true) {
  Character c;
  c.root = GameObject::Create("Hero");
  c.root->SetLayer(4);
  c.ghost = c.root->AddComponent<GhostEffect>();
  c.material = std::make_shared<Material>("ghostly", "Unlit/Transparent");
  if (withOpacity) c.material->SetFloat("_Opacity", 1);
  auto body = GameObject::Create("Body");
  body->transform().SetParent(&c.root->transform(), false);
  auto skin = body->AddComponent<SkinnedMeshRenderer>();
  skin->SetSharedMesh(Strip(3));
  skin->SetBones(std::vector<std::shared_ptr<Transform>>{SharedFrom(&body->transform())});
  skin->SetSharedMaterial(c.material);
  auto sword = GameObject::Create("Sword");
  sword->transform().SetParent(&c.root->transform(), false);
  sword->transform().SetLocalPosition({5, 0, 0});
  sword->AddComponent<MeshFilter>()->SetSharedMesh(Strip(1));
  return c;
}

// --- GhostEffect -------------------------------------------------------------------------

TEST_F(EffectsTest, GhostDefaultsMakeTenImagesOfTheBakedAndPlainMeshes) {
  auto c = MakeCharacter();
  c.ghost->FadeoutTime = 100;  // none expires in this test
  c.ghost->Play();
  Run(6 / kFrame);
  ASSERT_EQ(c.ghost->mImageList.size(), 10u);  // Duration 5 / Interval 0.5
  EXPECT_EQ(c.ghost->TaskCount(), 0u);
  const Mesh& image = *c.ghost->mImageList[0].mesh;
  EXPECT_EQ(image.vertexCount(), 8 + 4);
  EXPECT_EQ(image.subMeshCount(), 1);
  EXPECT_EQ(image.TriangleCount(), 6 + 2);
  // World space: the sword's vertices moved by its place.
  EXPECT_FLOAT_EQ(image.vertices()[8].x, 5);
  // Each image has its own copy of the effect material.
  EXPECT_NE(c.ghost->mImageList[0].material, c.material);
  EXPECT_NE(c.ghost->mImageList[0].material, c.ghost->mImageList[1].material);
  EXPECT_EQ(c.ghost->EffectMaterial, c.material);
}

TEST_F(EffectsTest, GhostImagesAreDrawnOnTheLayerAndRaiseTheDrawCallStatistic) {
  profiling::Statistics::SetRecordAll(true);
  auto camera = MakeCamera();
  auto c = MakeCharacter();
  c.root->transform().GetChild(1)->gameObject().SetActive(false);  // the sword: no renderer anyway
  Run(2);
  const int64_t before = profiling::Statistics::LastValue(profiling::Category::Render, "Draw Calls Count");
  const int64_t verticesBefore = profiling::Statistics::LastValue(profiling::Category::Render, "Vertices Count");
  EXPECT_EQ(before, 1);  // the body's renderer
  c.ghost->Duration = 1;
  c.ghost->FadeoutTime = 10;
  c.ghost->Play();
  Run(16);  // two images made
  ASSERT_EQ(c.ghost->mImageList.size(), 2u);
  EXPECT_EQ(profiling::Statistics::LastValue(profiling::Category::Render, "Draw Calls Count"), before + 2);
  EXPECT_EQ(profiling::Statistics::LastValue(profiling::Category::Render, "Vertices Count"), verticesBefore + 2 * 8);
  // A camera that does not show the character's layer draws no image.
  camera->cullingMask = ~(1 << 4);
  Run(1);
  EXPECT_EQ(profiling::Statistics::LastValue(profiling::Category::Render, "Draw Calls Count"), before);
  camera->cullingMask = -1;
  Run(10 / kFrame);  // all faded out
  EXPECT_TRUE(c.ghost->mImageList.empty());
  EXPECT_EQ(profiling::Statistics::LastValue(profiling::Category::Render, "Draw Calls Count"), before);
}

TEST_F(EffectsTest, GhostOpacityFadesOverTheFadeoutTime) {
  MakeCamera();
  auto c = MakeCharacter();
  c.ghost->Duration = 0.25f;  // one image
  c.ghost->FadeoutTime = 1;
  c.ghost->Play();
  Run(1);  // made in the task phase, faded once in this frame's late update
  ASSERT_EQ(c.ghost->mImageList.size(), 1u);
  auto material = c.ghost->mImageList[0].material;
  EXPECT_FLOAT_EQ(material->GetFloat("_Opacity"), 0.875f);
  Run(3);
  EXPECT_FLOAT_EQ(material->GetFloat("_Opacity"), 0.5f);
  Run(3);
  EXPECT_FLOAT_EQ(material->GetFloat("_Opacity"), 0.125f);
  EXPECT_EQ(c.ghost->mImageList.size(), 1u);
  Run(1);  // life over: drawn at 0 once more, then removed
  EXPECT_FLOAT_EQ(material->GetFloat("_Opacity"), 0.0f);
  EXPECT_TRUE(c.ghost->mImageList.empty());
}

TEST_F(EffectsTest, GhostMaterialWithoutOpacityStaysOpaque) {
  auto c = MakeCharacter(false);
  c.ghost->Duration = 0.25f;
  c.ghost->Play();
  Run(3);
  ASSERT_EQ(c.ghost->mImageList.size(), 1u);
  EXPECT_FALSE(c.ghost->mImageList[0].material->HasProperty("_Opacity"));
}

TEST_F(EffectsTest, ExpiredGhostImagesDestroyTheirMeshAndMaterial) {
  MakeCamera();
  auto c = MakeCharacter();
  c.ghost->Duration = 0.25f;
  c.ghost->FadeoutTime = 0.5f;
  c.ghost->Play();
  Run(1);
  ASSERT_EQ(c.ghost->mImageList.size(), 1u);
  std::weak_ptr<Mesh> mesh = c.ghost->mImageList[0].mesh;
  std::weak_ptr<Material> material = c.ghost->mImageList[0].material;
  auto meshKeep = mesh.lock();
  auto materialKeep = material.lock();
  Run(4);
  EXPECT_TRUE(c.ghost->mImageList.empty());
  EXPECT_TRUE(meshKeep->IsDestroyed());
  EXPECT_TRUE(materialKeep->IsDestroyed());
  meshKeep.reset();
  materialKeep.reset();
  Run(1);  // the last frame's draw records let go too
  EXPECT_TRUE(mesh.expired());
  EXPECT_TRUE(material.expired());
}

TEST_F(EffectsTest, GhostNonPositiveIntervalMakesOneImageAndStops) {
  for (float interval : {0.0f, -1.0f, std::nanf("")}) {
    auto c = MakeCharacter();
    c.ghost->Interval = interval;
    c.ghost->FadeoutTime = 100;
    c.ghost->Play();
    Run(20);
    EXPECT_EQ(c.ghost->mImageList.size(), 1u) << interval;
    EXPECT_EQ(c.ghost->TaskCount(), 0u) << interval;
    Destroy(c.root);
  }
}

TEST_F(EffectsTest, GhostZeroFadeoutTimeGivesOpacityZeroAndNoImageLeft) {
  MakeCamera();
  auto c = MakeCharacter();
  c.ghost->Duration = 0.25f;
  c.ghost->FadeoutTime = 0;
  c.ghost->Play();
  Run(1);  // made, drawn once, removed
  EXPECT_TRUE(c.ghost->mImageList.empty());
  bool drawn = false;
  for (const DrawRecord& d : LastFrameDraws())
    if (d.kind == DrawRecord::Kind::DrawMesh) {
      drawn = true;
      EXPECT_EQ(d.material->GetFloat("_Opacity"), 0.0f);
    }
  EXPECT_TRUE(drawn);
}

TEST_F(EffectsTest, GhostMakesNothingWithoutMeshesOrDuration) {
  auto bare = GameObject::Create("Bare")->AddComponent<GhostEffect>();
  bare->Play();
  Run(12);
  EXPECT_TRUE(bare->mImageList.empty());
  auto c = MakeCharacter();
  c.ghost->Duration = 0;
  c.ghost->Play();
  Run(4);
  EXPECT_TRUE(c.ghost->mImageList.empty());
  // Plain meshes only when asked for.
  auto plain = MakeCharacter();
  plain.ghost->IncludeMeshFilter = false;
  plain.ghost->Duration = 0.25f;
  plain.ghost->FadeoutTime = 100;
  plain.ghost->Play();
  Run(2);
  ASSERT_EQ(plain.ghost->mImageList.size(), 1u);
  EXPECT_EQ(plain.ghost->mImageList[0].mesh->vertexCount(), 8);
}

TEST_F(EffectsTest, TwoGhostPlaysShareTheTimeLeft) {
  auto c = MakeCharacter();
  c.ghost->Duration = 1;
  c.ghost->FadeoutTime = 100;
  c.ghost->Play();
  c.ghost->Play();
  Run(20);
  // Both make an image at once; after 0.5 s the first takes 0.5 from the shared 1 s and
  // makes another, the second takes the rest and ends, and so does the first after it.
  EXPECT_EQ(c.ghost->mImageList.size(), 3u);
}

// --- GreyScreen -------------------------------------------------------------------------

TEST_F(EffectsTest, GreyScreenTurnsThePictureGreyByItsClampedAmount) {
  auto camera = MakeCamera();
  camera->targetTexture = std::make_shared<RenderTexture>(2, 2);
  camera->backgroundColor = {1, 0, 0, 1};
  auto grey = camera->gameObject().AddComponent<GreyScreen>();
  grey->curShader = Shader::Find("Hidden/GreyScale");
  grey->grayScaleAmount = 2;
  Run(1);
  EXPECT_TRUE(grey->enabled());
  EXPECT_FLOAT_EQ(grey->grayScaleAmount, 1);
  ASSERT_TRUE(grey->curMaterial());
  EXPECT_FLOAT_EQ(grey->curMaterial()->GetFloat("_LuminosityAmount"), 1);
  auto px = camera->targetTexture->Pixels();
  EXPECT_EQ(px[0], 76);  // the luminance of red, 0.299 * 255
  EXPECT_EQ(px[1], 76);
  // Disabling destroys the material at once; the picture is left as it is.
  std::shared_ptr<Material> material = grey->curMaterial();
  grey->SetEnabled(false);
  EXPECT_TRUE(material->IsDestroyed());
  EXPECT_EQ(grey->curMaterial(), nullptr);
  Run(1);
  EXPECT_EQ(camera->targetTexture->Pixels()[1], 0);
}

TEST_F(EffectsTest, GreyScreenWithoutUsableShaderDisablesItself) {
  Shader::Register(std::make_shared<Shader>("Legacy/Grey", false, nullptr));
  for (const char* name : {"", "Legacy/Grey"}) {
    auto camera = MakeCamera();
    camera->targetTexture = std::make_shared<RenderTexture>(2, 2);
    camera->backgroundColor = {1, 0, 0, 1};
    auto grey = camera->gameObject().AddComponent<GreyScreen>();
    grey->curShader = Shader::Find(name);
    Run(1);
    EXPECT_FALSE(grey->enabled()) << name;
    EXPECT_EQ(camera->targetTexture->Pixels()[0], 255) << name;  // untouched
    Destroy(camera->gameObjectPtr());
  }
}

// --- CellExplosion -----------------------------------------------------------------------

TEST_F(EffectsTest, CellExplosionPushesBodiesAwayAndShrinksThemToZero) {
  auto model = GameObject::Create("Model");
  std::vector<std::shared_ptr<GameObject>> pieces;
  for (float x : {-1.0f, 1.0f}) {
    auto piece = GameObject::Create("Piece");
    piece->transform().SetParent(&model->transform(), false);
    piece->transform().SetLocalPosition({x, 0, 0});
    piece->AddComponent<Rigidbody>()->SetShape(ColliderShape::Sphere(0.25f), 1.0f);
    pieces.push_back(piece);
  }
  auto loose = GameObject::Create("Loose");  // no body: neither pushed nor shrunk
  loose->transform().SetParent(&model->transform(), false);
  auto boom = model->AddComponent<CellExplosion>();
  boom->minForce = boom->maxForce = 50;
  boom->radious = 5;
  Run(4);
  EXPECT_FLOAT_EQ(boom->size, 0.005f);
  EXPECT_LT(pieces[0]->GetComponent<Rigidbody>()->velocity().x, 0);
  EXPECT_GT(pieces[1]->GetComponent<Rigidbody>()->velocity().x, 0);
  // Shrunk once in each frame after the start frame.
  EXPECT_NEAR(pieces[0]->transform().localScale().x, 1 - 3 * 0.005f, 1e-5);
  EXPECT_EQ(loose->transform().localScale(), glm::vec3(1));
  Run(300);
  EXPECT_EQ(pieces[1]->transform().localScale(), glm::vec3(0));  // stays at zero
  EXPECT_EQ(boom->TaskCount(), 0u);
}

TEST_F(EffectsTest, CellExplosionZeroTimerShrinksToZeroAtOnce) {
  for (float timer : {0.0f, -2.0f}) {
    auto model = GameObject::Create("Model");
    auto piece = GameObject::Create("Piece");
    piece->transform().SetParent(&model->transform(), false);
    piece->AddComponent<Rigidbody>()->SetShape(ColliderShape::Sphere(0.25f), 1.0f);
    auto boom = model->AddComponent<CellExplosion>();
    boom->timer = timer;
    Run(3);
    const glm::vec3 scale = piece->transform().localScale();
    EXPECT_EQ(scale, glm::vec3(0)) << timer;
    Destroy(model);
  }
}

// --- ObjectInstance ----------------------------------------------------------------------

std::shared_ptr<ObjectInstance> MakeSpawner(float repeatTime) {
  auto spawner = GameObject::Create("Spawner");
  spawner->transform().SetPosition({3, 0, 1});
  spawner->transform().SetRotation(glm::angleAxis(1.0f, glm::vec3(0, 1, 0)));
  auto instance = spawner->AddComponent<ObjectInstance>();
  instance->prefab = ObjectTemplate::Parse(R"({"name": "Spark"})");
  instance->RepeatTime = repeatTime;
  instance->StartTime = 0.5f;
  instance->DestroyTimeDelay = 1;
  return instance;
}

int CountSparks() {
  int n = 0;
  for (auto& go : AllGameObjects(true)) n += go->GetName() == "Spark";
  return n;
}

TEST_F(EffectsTest, ObjectInstanceSpawnsUnrotatedCopiesAndDestroysThemLater) {
  auto spawner = MakeSpawner(2);
  Run(3);
  EXPECT_EQ(CountSparks(), 0);  // StartTime not reached
  Run(3);
  ASSERT_EQ(CountSparks(), 1);
  auto spark = GameObject::Find("Spark");
  EXPECT_EQ(spark->transform().position(), glm::vec3(3, 0, 1));
  // The all-zero rotation stands for no rotation.
  const glm::quat q = spark->transform().rotation();
  EXPECT_FLOAT_EQ(q.w, 1);
  EXPECT_FLOAT_EQ(glm::length(q), 1);
  Run(10);  // the copy's second is over; the next is due 2 s after the first
  EXPECT_EQ(CountSparks(), 0);
  Run(8);
  EXPECT_EQ(CountSparks(), 1);
}

TEST_F(EffectsTest, ObjectInstanceNonPositiveRepeatTimeSpawnsOnce) {
  for (float period : {0.0f, -1.0f}) {
    auto spawner = MakeSpawner(period);
    spawner->DestroyTimeDelay = 100;
    Run(30);
    EXPECT_EQ(CountSparks(), 1) << period;
    EXPECT_EQ(spawner->TaskCount(), 1u) << period;  // only the copy's destroy timer
    for (auto& go : AllGameObjects(true))
      if (go->GetName() == "Spark" || go->GetName() == "Spawner") Destroy(go);
    Run(1);
  }
}

TEST_F(EffectsTest, ObjectInstanceNotRepeatingSpawnsNothing) {
  auto spawner = MakeSpawner(1);
  spawner->Repeating = false;
  Run(20);
  EXPECT_EQ(CountSparks(), 0);
}

TEST_F(EffectsTest, ObjectTemplatesPlaceTheEffectComponents) {
  RegisterEffectComponents();
  std::string error;
  auto prefab = ObjectTemplate::Parse(R"({"name": "Fx", "components": [
    {"type": "CellExplosion", "maxForce": 50, "timer": "soon"},
    {"type": "ObjectInstance", "Repeating": false, "RepeatTime": 3, "prefab": {"name": "Spark"}},
    {"type": "GhostEffect", "IncludeMeshFilter": false, "Interval": 0.25},
    {"type": "GreyScreen", "curShader": "Hidden/GreyScale", "grayScaleAmount": 0.5}]})", &error);
  ASSERT_TRUE(prefab) << error;
  auto fx = prefab->Instantiate();
  auto boom = fx->GetComponent<CellExplosion>();
  auto spawn = fx->GetComponent<ObjectInstance>();
  auto ghost = fx->GetComponent<GhostEffect>();
  ASSERT_TRUE(boom && spawn && ghost);
  EXPECT_FLOAT_EQ(boom->maxForce, 50);
  EXPECT_FLOAT_EQ(boom->timer, 2);
  EXPECT_FALSE(spawn->Repeating);
  EXPECT_FLOAT_EQ(spawn->RepeatTime, 3);
  ASSERT_TRUE(spawn->prefab);
  spawn->RepeatInstance();
  EXPECT_EQ(CountSparks(), 1);
  EXPECT_FALSE(ghost->IncludeMeshFilter);
  EXPECT_FLOAT_EQ(ghost->Interval, 0.25f);
  auto grey = fx->GetComponent<GreyScreen>();
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->curShader, Shader::Find("Hidden/GreyScale"));
  EXPECT_FLOAT_EQ(grey->grayScaleAmount, 0.5f);
}

// --- CombineSkin -------------------------------------------------------------------------

std::shared_ptr<Texture2D> Solid(int side, glm::vec4 colour, const char* name) {
  auto t = std::make_shared<Texture2D>(side, side, name);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) t->SetPixel(x, y, colour);
  return t;
}

std::shared_ptr<Material> Textured(std::shared_ptr<Texture2D> texture) {
  auto m = std::make_shared<Material>(texture->GetName(), "Standard");
  m->SetTexture(GameHost::CombineSkin::COMBINE_DIFFUSE_TEXTURE, texture);
  return m;
}

// The skeleton "Hero": first child "Mesh" (holding an old renderer), then "Hip" with
// "Head" (inactive) below it. Parts: a coat of 2 sub-meshes (2 quads, bones Hip and
// Head) and a hat of 1 sub-mesh (4 vertices, bones Head and Tail, which the skeleton
// lacks), each on its own object.
class CombineSkinTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    skeleton = GameObject::Create("Hero");
    auto holder = GameObject::Create("Mesh");
    holder->transform().SetParent(&skeleton->transform(), false);
    oldRenderer = holder->AddComponent<SkinnedMeshRenderer>();
    auto hip = GameObject::Create("Hip");
    hip->transform().SetParent(&skeleton->transform(), false);
    auto head = GameObject::Create("Head");
    head->transform().SetParent(&hip->transform(), false);
    head->SetActive(false);
    auto bone = [](const char* name) { return SharedFrom(&GameObject::Create(name)->transform()); };
    textures = {Solid(8, {1, 0, 0, 1}, "red"), Solid(4, {0, 1, 0, 1}, "green"), Solid(16, {0, 0, 1, 1}, "blue")};
    coatMesh = Quads(2, 2);
    coatMesh->SetBindposes({glm::mat4(1), glm::mat4(1)});
    coat = GameObject::Create("Coat")->AddComponent<SkinnedMeshRenderer>();
    coat->SetSharedMesh(coatMesh);
    coat->SetBones(std::vector{bone("Hip"), bone("Head")});
    coat->SetSharedMaterials({Textured(textures[0]), Textured(textures[1])});
    hatMesh = Quads(1, 1);
    hatMesh->SetBindposes({glm::mat4(1), glm::mat4(1)});
    hat = GameObject::Create("Hat")->AddComponent<SkinnedMeshRenderer>();
    hat->SetSharedMesh(hatMesh);
    hat->SetBones(std::vector{bone("Head"), bone("Tail")});
    hat->SetSharedMaterials({Textured(textures[2])});
    GameHost::CombineSkin::SetCommonShader(Shader::Find("Toon/Basic"));
  }
  std::shared_ptr<SkinnedMeshRenderer> Combined() const {
    return skeleton->transform().GetChild(0)->gameObject().GetComponent<SkinnedMeshRenderer>();
  }
  bool Combine(bool combine, std::string* error = nullptr) {
    return GameHost::CombineSkin::Combine(*skeleton, {coat, hat}, combine, GameHost::CombineSkin::commonShader(),
                                          error);
  }

  std::shared_ptr<GameObject> skeleton;
  std::shared_ptr<SkinnedMeshRenderer> oldRenderer, coat, hat;
  std::shared_ptr<Mesh> coatMesh, hatMesh;
  std::vector<std::shared_ptr<Texture2D>> textures;
};

TEST_F(CombineSkinTest, WithoutAtlasTheRendererGetsEverySubMeshMaterialAndMatchedBone) {
  MakeCamera();
  ASSERT_TRUE(Combine(false));
  EXPECT_TRUE(oldRenderer->IsDestroyed());
  auto r = Combined();
  ASSERT_TRUE(r);
  EXPECT_NE(r, oldRenderer);
  const Mesh& m = *r->sharedMesh();
  EXPECT_EQ(m.vertexCount(), 8 + 4);
  EXPECT_EQ(m.subMeshCount(), 3);  // 2 + 1, not merged
  EXPECT_EQ(m.bindposes().size(), 2u + 2u);
  EXPECT_EQ(r->sharedMaterials().size(), 3u);
  // Hip, Head (the inactive one found too), Head; Tail is not in the skeleton.
  std::vector<std::string> bones;
  for (auto& b : r->bones()) bones.push_back(b->GetName());
  EXPECT_EQ(bones, (std::vector<std::string>{"Hip", "Head", "Head"}));
  EXPECT_EQ(r->bones()[0].get(), skeleton->transform().GetChild(1));
  // The hat's vertices are weighted to the bind poses after the coat's.
  EXPECT_EQ(m.boneWeights()[8].boneIndex[0], 2);
  Run(1);
  // The parts and the combined skin draw: 2 + 1 + 3 sub-meshes.
  EXPECT_EQ(LastFrameStats().drawCalls, 6);
}

TEST_F(CombineSkinTest, AtlasHoldsTheSourceTexturesAndTheUvsPointIntoIt) {
  const MeshData coatBefore = coatMesh->data(), hatBefore = hatMesh->data();
  ASSERT_TRUE(Combine(true));
  auto r = Combined();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->sharedMesh()->subMeshCount(), 1);
  EXPECT_EQ(r->sharedMesh()->vertexCount(), 12);
  EXPECT_EQ(r->sharedMesh()->TriangleCount(), 4 + 2);
  ASSERT_EQ(r->sharedMaterials().size(), 1u);
  auto material = r->sharedMaterial();
  EXPECT_EQ(material->shader(), "Toon/Basic");
  auto atlas = std::dynamic_pointer_cast<Texture2D>(material->GetTexture("_MainTex"));
  ASSERT_TRUE(atlas);
  EXPECT_LE(atlas->width(), 512);
  // Written as a PNG and read back, each source's pixels sit where its uv rectangle says.
  const auto png = atlas->EncodeToPNG();
  Texture2D read(1, 1);
  ASSERT_TRUE(read.LoadImage(png));
  ASSERT_EQ(read.width(), atlas->width());
  const auto& uv = r->sharedMesh()->uv();
  const auto& tris = r->sharedMesh()->GetTriangles(0);
  // Indices in order: the coat's red quad, its green quad, the hat's blue quad.
  const int firstTriangleOf[3] = {0, 6, 12};
  for (int t = 0; t < 3; ++t) {
    glm::vec2 lo(1), hi(0);
    for (int k = 0; k < 6; ++k) {
      lo = glm::min(lo, uv[tris[firstTriangleOf[t] + k]]);
      hi = glm::max(hi, uv[tris[firstTriangleOf[t] + k]]);
    }
    const glm::vec2 centre = (lo + hi) * 0.5f * glm::vec2(read.width(), read.height());
    const glm::vec4 want = textures[t]->GetPixel(0, 0);
    const glm::vec4 got = read.GetPixel(int(centre.x), int(centre.y));
    EXPECT_NEAR(got.r, want.r, 1e-6) << t;
    EXPECT_NEAR(got.g, want.g, 1e-6) << t;
    EXPECT_NEAR(got.b, want.b, 1e-6) << t;
    // The rectangle is no larger than the source texture's share of the atlas.
    EXPECT_LE((hi.x - lo.x) * read.width(), textures[t]->width() + 1e-3) << t;
  }
  // The shared source meshes are byte-identical after combining.
  EXPECT_EQ(coatMesh->data(), coatBefore);
  EXPECT_EQ(hatMesh->data(), hatBefore);
}

TEST_F(CombineSkinTest, MaterialCountDifferingFromSubMeshCountIsAnErrorWithoutAtlas) {
  coat->SetSharedMaterials({coat->sharedMaterials()[0]});  // 1 material, 2 sub-meshes
  std::string error;
  EXPECT_FALSE(Combine(true, &error));
  EXPECT_NE(error.find("Coat"), std::string::npos) << error;
  EXPECT_FALSE(oldRenderer->IsDestroyed());  // nothing changed
  // Without an atlas nothing pairs materials with sub-meshes.
  EXPECT_TRUE(Combine(false));
}

TEST_F(CombineSkinTest, ChildlessSkeletonOrMissingShaderIsAnError) {
  auto bare = GameObject::Create("Bare");
  std::string error;
  EXPECT_FALSE(GameHost::CombineSkin::Combine(*bare, {coat}, false, nullptr, &error));
  EXPECT_NE(error.find("no children"), std::string::npos) << error;
  EXPECT_FALSE(GameHost::CombineSkin::Combine(*skeleton, {coat, hat}, true, nullptr, &error));
  EXPECT_FALSE(oldRenderer->IsDestroyed());
  // CombineObject logs the error and makes nothing.
  Log::ClearEntries();
  GameHost::CombineSkin::CombineObject(bare, {coat}, true);
  EXPECT_TRUE(Log::Contains("CombineSkin: the skeleton \"Bare\" has no children"));
}

// --- From Lua ----------------------------------------------------------------------------

// The script surface in the running host, on content packed from fixtures/effects (the
// skin combiner's shader bundle): scripts set the members and start the effects on objects
// the test hands them.
class EffectsScriptTest : public testsupport::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    pack::PackOptions o;
    o.source = std::filesystem::path(GH_TEST_DIR) / "fixtures/effects";
    o.version = "1.0.0";
    o.app = AppDir();
    pack::Pack(o);
    Boot(1);
    ASSERT_NE(L(), nullptr);
    Engine::Instance().SetFakeDeltaTime(kFrame);
  }
  // Bundles are read on worker threads: frames with a short real pause.
  template <class F>
  bool RunUntil(F done) {
    for (int i = 0; i < 5000 && !done(); ++i) {
      RunFrames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  template <class T>
  void Global(const char* name, const std::shared_ptr<T>& value) {
    binding::Converter<std::shared_ptr<T>>::Push(L(), value);
    lua_setglobal(L(), name);
  }
};

TEST_F(EffectsScriptTest, ScriptsSetTheGhostMembersAndPlayIt) {
  MakeCamera();
  auto c = MakeCharacter();
  Run("local _ = GhostEffect");
  Global("ghost", c.ghost);
  Run("ghost.Duration = 1 ghost.Interval = 0.5 ghost.FadeoutTime = 4 ghost.IncludeMeshFilter = false ghost:Play()");
  EXPECT_EQ(Eval<std::string>("tostring(ghost.IncludeMeshFilter) .. ' ' .. ghost.Duration .. ' ' .. ghost.FadeoutTime"),
            "false 1 4");
  RunFrames(12);
  ASSERT_EQ(c.ghost->mImageList.size(), 2u);
  EXPECT_EQ(c.ghost->mImageList[0].mesh->vertexCount(), 8);
  // The body's renderer and the two images.
  EXPECT_EQ(LastFrameStats().drawCalls, 3);
}

TEST_F(EffectsScriptTest, ScriptsSetTheGreyShaderAndAmount) {
  auto camera = MakeCamera();
  camera->targetTexture = std::make_shared<RenderTexture>(2, 2);
  camera->backgroundColor = {1, 0, 0, 1};
  auto grey = camera->gameObject().AddComponent<GreyScreen>();
  grey->curShader = Shader::Find("Hidden/GreyScale");
  Run("local _ = GreyScreen");
  Global("grey", grey);
  Run("grey.grayScaleAmount = 2");
  RunFrames(1);
  EXPECT_EQ(Eval<std::string>("grey.curShader.name .. ' ' .. grey.grayScaleAmount"), "Hidden/GreyScale 1");
  Run("grey.grayScaleAmount = 0.5");
  RunFrames(1);
  EXPECT_EQ(camera->targetTexture->Pixels()[1], 38);  // half way from 0 to the luminance 76.2
  Run("grey.curShader = EngineApi.Shader.Find('Hidden/BlitCopy')");
  EXPECT_EQ(grey->curShader, Shader::Find("Hidden/BlitCopy"));
}

TEST_F(EffectsScriptTest, ScriptsCombineASkinAndTheirFunctionIsCalledOnce) {
  auto skeleton = GameObject::Create("Hero");
  GameObject::Create("Mesh")->transform().SetParent(&skeleton->transform(), false);
  auto part = GameObject::Create("Coat")->AddComponent<SkinnedMeshRenderer>();
  part->SetSharedMesh(Quads(2, 2));
  part->SetSharedMaterials({std::make_shared<Material>("a"), std::make_shared<Material>("b")});
  GameHost::CombineSkin::SetCommonShader(Shader::Find("Toon/Basic"));
  Global("hero", skeleton);
  Global("coat", part);
  Run("calls = 0 GameHost.CombineSkin.CombineObject(hero, {coat}, true, function() calls = calls + 1 end)");
  EXPECT_EQ(Eval<int>("calls"), 1);
  auto combined = skeleton->transform().GetChild(0)->gameObject().GetComponent<SkinnedMeshRenderer>();
  ASSERT_TRUE(combined);
  EXPECT_EQ(combined->sharedMesh()->subMeshCount(), 1);
  // The default is no atlas; the renderer keeps the parts' materials.
  Run("GameHost.CombineSkin.CombineObject(hero, {coat})");
  combined = skeleton->transform().GetChild(0)->gameObject().GetComponent<SkinnedMeshRenderer>();
  EXPECT_EQ(combined->sharedMaterials().size(), 2u);
  EXPECT_EQ(Eval<int>("GameHost.CombineSkin.COMBINE_TEXTURE_MAX"), 512);
  // A childless skeleton: an error, the function not called.
  Global("bare", GameObject::Create("Bare"));
  Run("GameHost.CombineSkin.CombineObject(bare, {coat}, false, function() calls = calls + 1 end)");
  EXPECT_EQ(Eval<int>("calls"), 1);
  EXPECT_TRUE(Logged("CombineSkin: the skeleton \"Bare\" has no children"));
}

// The shader comes from its bundle on a later frame, once; two calls before it arrived
// request it twice and combine twice.
TEST_F(EffectsScriptTest, TheShaderIsLoadedFromItsBundleAndKept) {
  auto skeleton = GameObject::Create("Hero");
  GameObject::Create("Mesh")->transform().SetParent(&skeleton->transform(), false);
  Global("hero", skeleton);
  ASSERT_EQ(GameHost::CombineSkin::commonShader(), nullptr);
  Run("calls = 0 for _ = 1, 2 do GameHost.CombineSkin.CombineObject(hero, {}, true, function() calls = calls + 1 end) end");
  EXPECT_EQ(Eval<int>("calls"), 0);
  ASSERT_TRUE(RunUntil([&] { return Eval<int>("calls") == 2; }));
  ASSERT_TRUE(GameHost::CombineSkin::commonShader());
  EXPECT_EQ(GameHost::CombineSkin::commonShader()->GetName(), "Toon/Basic");
  auto combined = skeleton->transform().GetChild(0)->gameObject().GetComponent<SkinnedMeshRenderer>();
  ASSERT_TRUE(combined);
  EXPECT_EQ(combined->sharedMaterial()->shader(), "Toon/Basic");
  Run("GameHost.CombineSkin.CombineObject(hero, {}, true, function() calls = calls + 1 end)");
  EXPECT_EQ(Eval<int>("calls"), 3);  // at once now
}

TEST_F(EffectsScriptTest, ShaderThatCannotBeLoadedIsAnErrorAndTheFunctionIsNotCalled) {
  std::filesystem::remove(AppDir() / "StreamingAssets/shader/toonshader.abpak");
  auto skeleton = GameObject::Create("Hero");
  GameObject::Create("Mesh")->transform().SetParent(&skeleton->transform(), false);
  Global("hero", skeleton);
  // The function holds a userdata that tells when it is collected.
  Run("released = false calls = 0"
      " local function holding(p) return function() local _ = p calls = calls + 1 end end"
      " local p = newproxy(true) getmetatable(p).__gc = function() released = true end"
      " GameHost.CombineSkin.CombineObject(hero, {}, true, holding(p))");
  Run("collectgarbage() collectgarbage()");
  ASSERT_FALSE(Eval<bool>("released"));  // held while the request waits
  ASSERT_TRUE(RunUntil([] { return Logged("CombineSkin: the shader Shader/ToonShader was not loaded"); }));
  EXPECT_EQ(Eval<int>("calls"), 0);
  RunFrames(1);
  Run("collectgarbage() collectgarbage()");
  EXPECT_TRUE(Eval<bool>("released"));  // the function was released with the request
  EXPECT_EQ(GameHost::CombineSkin::commonShader(), nullptr);
  EXPECT_EQ(skeleton->transform().GetChild(0)->gameObject().GetComponent<SkinnedMeshRenderer>(), nullptr);
}

}  // namespace

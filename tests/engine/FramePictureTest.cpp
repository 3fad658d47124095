// Pictures of a frame: a red quad in front of the main camera drawn by OpenGL (OSMesa),
// a button drawn by Cairo where the UI puts it, the rest the camera's background.
#include "EngineTestSupport.h"
#include "engine/FramePicture.h"
#include "engine/base/RegularFile.h"
#include "engine/platform/Application.h"
#include "engine/render/FrameRenderer.h"
#include "engine/render/MeshRenderers.h"
#include "engine/scene/Camera.h"
#include "engine/render/Texture2D.h"
#include "engine/ui/UIAsset.h"
#include "engine/ui/UIObject.h"
#include "engine/ui/UIPackage.h"

using namespace engine;
using namespace engine::render;

namespace {

class FramePictureTest : public enginetest::EngineTest {};

const uint8_t* Px(const FramePicture& p, int x, int y) { return &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4]; }

void BuildScene() {
  auto cam = GameObject::Create("Main Camera")->AddComponent<Camera>();
  cam->isMainCamera = true;
  cam->backgroundColor = {0, 0, 0, 1};
  auto quad = GameObject::Create("quad");
  quad->transform().SetPosition({0, 0, 5});
  MeshData d;
  d.vertices = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  d.subMeshes = {{0, 1, 2, 0, 2, 3}};
  auto mesh = std::make_shared<Mesh>("quad");
  ASSERT_TRUE(mesh->SetData(d));
  quad->AddComponent<MeshFilter>()->SetSharedMesh(mesh);
  auto red = std::make_shared<Material>("red", "Unlit/Texture");
  red->SetColor("_Color", {1, 0, 0, 1});
  quad->AddComponent<MeshRenderer>()->SetSharedMaterial(red);
  ui::UIRoot::SetSize(640, 360);  // the UI is laid out at half the screen's size
  auto button = std::make_shared<ui::UIObject>(ui::ObjectKind::Button, "ok");
  button->SetXY(50, 300);
  button->SetSize(100, 40);
  button->SetTitle("确定");
  ui::UIRoot::AddChild(button);
}

TEST_F(FramePictureTest, MeshesAndTheUiLandWhereTheyShould) {
  BuildScene();
  Engine::Instance().RunFrames(1);
  FramePicture p;
  std::string error;
  ASSERT_TRUE(DrawFramePicture(p, &error)) << error;
  ASSERT_EQ(p.width, Screen::width());
  ASSERT_EQ(p.height, Screen::height());
  // The quad spans ±1 at distance 5 with a 60° field of view: tan(30°) * 5 = 2.89, so
  // it covers the middle third of the height (±0.35 of the half-height).
  const uint8_t* centre = Px(p, p.width / 2, p.height / 2);
  EXPECT_GT(centre[0], 200);
  EXPECT_LT(centre[1], 40);
  const uint8_t* corner = Px(p, 5, 5);
  EXPECT_LT(corner[0] + corner[1] + corner[2], 30);
  // The button: UI (50,300)-(150,340) is screen (100,600)-(300,680); near its left edge,
  // away from the title, it is the button's blue.
  const uint8_t* button = Px(p, 112, 640);
  EXPECT_LT(button[0], 90);
  EXPECT_GT(button[2], 170);
  const uint8_t* outside = Px(p, 90, 640);
  EXPECT_LT(outside[0] + outside[1] + outside[2], 30);
  // The title is drawn: white pixels in the middle of the button.
  int white = 0;
  for (int y = 610; y < 670; ++y)
    for (int x = 170; x < 230; ++x) white += Px(p, x, y)[0] > 200 && Px(p, x, y)[2] > 200;
  EXPECT_GT(white, 20);
}

// Images show the pixels of their source, stretched over their box: a package image its
// atlas (left texel red, right blue), a loader the 2D texture set on it, an image the
// render texture set on it (rows top down); an atlas that is no image leaves the framed
// placeholder box.
TEST_F(FramePictureTest, ImagesShowTheirAtlasAndTexturePixels) {
  Screen::SetResolution(640, 360);
  ui::UIRoot::SetSize(640, 360);
  Texture2D atlas(2, 1);
  atlas.SetPixel(0, 0, {1, 0, 0, 1});
  atlas.SetPixel(1, 0, {0, 0, 1, 1});
  const auto png = atlas.EncodeToPNG();
  ui::PackageDesc desc;
  desc.name = "Pics";
  desc.items.push_back({ui::ItemKind::Atlas, "atlas0", {}});
  desc.items.push_back({ui::ItemKind::Atlas, "broken", {}});
  ui::ItemDesc screen{ui::ItemKind::Component, "Screen", {}};
  screen.component.width = 640;
  screen.component.height = 360;
  ui::ObjectDesc image;
  image.kind = ui::ObjectKind::Image;
  image.name = "bg";
  image.x = 0, image.y = 0, image.width = 200, image.height = 100;
  image.src = "atlas0";
  screen.component.children.push_back(image);
  image.name = "bad", image.y = 200, image.src = "broken";
  screen.component.children.push_back(image);
  desc.items.push_back(screen);
  ui::UIPackage::AddPackage(ui::WritePackageDescription(desc), "Pics",
                            [&png](const std::string&, const std::string&, ui::ItemKind, ui::PackageItem& item) {
                              const std::string bytes = item.name() == "atlas0" ? std::string(png.begin(), png.end())
                                                                                 : std::string("no image");
                              item.owner().SetItemAsset(item, std::make_shared<ui::UIAsset>(item.name(), "texture", bytes));
                            });
  auto root = ui::UIPackage::CreateObject("Pics", "Screen");
  ASSERT_NE(root, nullptr);
  ui::UIRoot::AddChild(root);
  auto green = std::make_shared<Texture2D>(1, 1);
  green->SetPixel(0, 0, {0, 1, 0, 1});
  auto loader = std::make_shared<ui::UIObject>(ui::ObjectKind::Loader, "video");
  loader->SetXY(300, 0);
  loader->SetSize(100, 100);
  loader->SetTexture(green);
  ui::UIRoot::AddChild(loader);
  auto target = std::make_shared<RenderTexture>(1, 2);
  auto px = target->Pixels();  // top row white, bottom row black
  std::fill(px.begin(), px.begin() + 4, 255);
  px[7] = 255;
  auto shown = std::make_shared<ui::UIObject>(ui::ObjectKind::Image, "model");
  shown->SetXY(450, 0);
  shown->SetSize(100, 200);
  shown->SetTexture(target);
  ui::UIRoot::AddChild(shown);
  // A camera drawing a red quad into a texture that an image shows, over its blue clear.
  auto offscreen = GameObject::Create("Offscreen Camera")->AddComponent<Camera>();
  offscreen->backgroundColor = {0, 0, 1, 1};
  offscreen->targetTexture = std::make_shared<RenderTexture>(100, 100, 24);
  offscreen->transform().SetPosition({0, 50, 0});
  auto quad = GameObject::Create("quad");
  quad->transform().SetPosition({0, 50, 5});
  quad->SetLayer(3);
  offscreen->cullingMask = 1 << 3;
  MeshData d;
  d.vertices = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  d.subMeshes = {{0, 1, 2, 0, 2, 3}};
  auto mesh = std::make_shared<Mesh>("quad");
  ASSERT_TRUE(mesh->SetData(d));
  quad->AddComponent<MeshFilter>()->SetSharedMesh(mesh);
  auto red = std::make_shared<Material>("red", "Unlit/Texture");
  red->SetColor("_Color", {1, 0, 0, 1});
  quad->AddComponent<MeshRenderer>()->SetSharedMaterial(red);
  auto model = std::make_shared<ui::UIObject>(ui::ObjectKind::Image, "offscreen");
  model->SetXY(450, 250);
  model->SetSize(100, 100);
  model->SetTexture(offscreen->targetTexture);
  ui::UIRoot::AddChild(model);
  Engine::Instance().RunFrames(1);

  FramePicture p;
  std::string error;
  ASSERT_TRUE(DrawFramePicture(p, &error)) << error;
  ASSERT_EQ(p.width, 640);
  auto expect = [&p](int x, int y, int r, int g, int b, const char* what) {
    const uint8_t* c = Px(p, x, y);
    EXPECT_NEAR(c[0], r, 8) << what;
    EXPECT_NEAR(c[1], g, 8) << what;
    EXPECT_NEAR(c[2], b, 8) << what;
  };
  expect(500, 300, 255, 0, 0, "the quad drawn into the camera's texture");
  expect(455, 255, 0, 0, 255, "the texture's clear colour");
  ui::UIRoot::RemoveChild(model.get());
  expect(50, 50, 255, 0, 0, "the atlas's left texel");
  expect(150, 50, 0, 0, 255, "the atlas's right texel");
  expect(350, 50, 0, 255, 0, "the loader's texture");
  expect(500, 50, 255, 255, 255, "the render texture's top row");
  expect(500, 150, 0, 0, 0, "the render texture's bottom row");
  // The image whose atlas is no picture keeps the grey placeholder.
  const uint8_t* bad = Px(p, 100, 250);
  EXPECT_GT(bad[0], 40);
  EXPECT_NEAR(bad[0], bad[2], 40);
  ui::UIRoot::RemoveChild(root.get());
  ui::UIRoot::RemoveChild(loader.get());
  ui::UIRoot::RemoveChild(shown.get());
  ui::UIPackage::RemovePackage("Pics");
}

// A full-screen grey-scale pass on the main camera: in the picture (a fragment shader)
// the red quad turns the grey of its luminance, 0.299 * 255 = 76.
class Grey : public ImageEffect {
 public:
  std::shared_ptr<Material> material = std::make_shared<Material>("grey", "Hidden/GreyScale");
  void OnRenderImage(RenderTexture& source, RenderTexture& destination) override {
    material->SetFloat("_LuminosityAmount", 1.0f);
    Blit(source, destination, material);
  }
};

TEST_F(FramePictureTest, ScreenPassesRunAsShadersOnThePicture) {
  BuildScene();
  Camera::main()->gameObject().AddComponent<Grey>();
  Engine::Instance().RunFrames(1);
  FramePicture p;
  std::string error;
  ASSERT_TRUE(DrawFramePicture(p, &error)) << error;
  const uint8_t* centre = Px(p, p.width / 2, p.height / 2);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(centre[c], 76, 3) << c;
}

// A skinned quad whose one bone moved 2 units left: the picture shows the pose, not the
// bind pose (the frame loop records the shared mesh only).
TEST_F(FramePictureTest, SkinnedMeshesAreDrawnInTheirPose) {
  BuildScene();
  auto quad = GameObject::Find("quad");
  auto bone = GameObject::Create("bone");
  bone->transform().SetPosition({0, 0, 5});
  auto filter = quad->GetComponent<MeshFilter>();
  auto mesh = filter->sharedMesh()->Clone();
  MeshData d = mesh->data();
  d.boneWeights.assign(4, BoneWeight{{0, 0, 0, 0}, {1, 0, 0, 0}});
  d.bindposes = {bone->transform().worldToLocalMatrix() * quad->transform().localToWorldMatrix()};
  ASSERT_TRUE(mesh->SetData(d));
  Destroy(quad->GetComponent<MeshRenderer>());
  auto skin = quad->AddComponent<SkinnedMeshRenderer>();
  skin->SetSharedMesh(mesh);
  auto red = std::make_shared<Material>("red", "Unlit/Texture");
  red->SetColor("_Color", {1, 0, 0, 1});
  skin->SetSharedMaterial(red);
  std::shared_ptr<Transform> bones[] = {SharedFrom(&bone->transform())};
  skin->SetBones(bones);
  bone->transform().SetPosition({-2, 0, 5});
  Engine::Instance().RunFrames(1);
  FramePicture p;
  std::string error;
  ASSERT_TRUE(DrawFramePicture(p, &error)) << error;
  // Moved 2 units left at distance 5: the centre is now background, the left third red.
  EXPECT_LT(Px(p, p.width / 2, p.height / 2)[0], 40);
  const int leftX = static_cast<int>(p.width / 2 - 2.0 / (std::tan(glm::radians(30.0)) * 5 * 16.0 / 9.0) * p.width / 2);
  EXPECT_GT(Px(p, leftX, p.height / 2)[0], 200);
}

TEST_F(FramePictureTest, WrittenAsAWholePngFile) {
  BuildScene();
  Engine::Instance().RunFrames(1);
  enginetest::TempDir dir;
  const auto file = dir.path() / "shot.png";
  std::string error;
  ASSERT_TRUE(WriteFramePicture(file, &error)) << error;
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".part"));
  const std::string bytes = ReadRegularFile(file.string());
  Texture2D back(1, 1);
  ASSERT_TRUE(back.LoadImage({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, &error)) << error;
  EXPECT_EQ(back.width(), Screen::width());
  // Texture rows run bottom up: the picture's centre is red there too.
  EXPECT_GT(back.GetPixel(back.width() / 2, back.height() / 2).r, 0.8f);
  EXPECT_FALSE(WriteFramePicture(dir.path() / "no/such/folder/shot.png", &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace

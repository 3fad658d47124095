// RenderImage from Lua on the running host: the camera and tree it builds, the per-frame
// render into its texture while its image is on the stage (checked in the frame's draw
// records), the model operations, and what it releases on Dispose, off the stage and
// when its holder dies; bad arguments are clear script errors.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "binding/Binding.h"
#include "engine/render/FrameRenderer.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshRenderers.h"
#include "engine/render/RenderTexture.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/ObjectTemplate.h"
#include "engine/scene/Transform.h"
#include "engine/ui/UIObject.h"
#include "presentation/RenderImage.h"
#include "support/HostFixture.h"

namespace {

using engine::ui::UIObject;

class RenderImageTest : public testsupport::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    WriteScript("Main.lua", "function Main() end\n");
    Boot(1);
    ASSERT_NE(L(), nullptr);
    stage_ = std::make_shared<UIObject>(engine::ui::ObjectKind::Component, "Stage");
    holder_ = std::make_shared<UIObject>(engine::ui::ObjectKind::Component, "holder");
    holder_->SetSize(200, 100);
    stage_->AddChild(holder_);
    engine::ui::UIRoot::AddChild(stage_);
    Run("local _ = RenderImage");  // the class table is made on first use
    binding::Converter<std::shared_ptr<UIObject>>::Push(L(), holder_);
    lua_setglobal(L(), "holder");
  }
  void TearDown() override {
    Run("ri = nil; collectgarbage()");
    if (stage_) engine::ui::UIRoot::RemoveChild(stage_.get());
    holder_.reset();
    stage_.reset();
    HostFixture::TearDown();
  }
  std::shared_ptr<RenderImage> Image() {
    lua_getglobal(L(), "ri");
    std::shared_ptr<RenderImage> r;
    std::string error;
    EXPECT_TRUE(binding::Converter<std::shared_ptr<RenderImage>>::Get(L(), -1, r, error)) << error;
    lua_pop(L(), 1);
    return r;
  }
  // The model: one quad (2 triangles, 4 vertices) with a mesh renderer.
  static std::shared_ptr<engine::GameObject> Quad() {
    auto go = engine::GameObject::Create("Model");
    auto mesh = std::make_shared<engine::render::Mesh>("quad");
    engine::render::MeshData d;
    d.vertices = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    d.subMeshes = {{0, 1, 2, 0, 2, 3}};
    EXPECT_TRUE(mesh->SetData(std::move(d)));
    go->AddComponent<engine::render::MeshFilter>()->SetSharedMesh(mesh);
    go->AddComponent<engine::render::MeshRenderer>();
    return go;
  }
  // Draws of the last frame by the RenderImage's camera.
  static int DrawsOfTheImageCamera(const engine::render::RenderTexture* target) {
    int n = 0;
    for (const auto& d : engine::render::LastFrameDraws())
      if (d.camera == "RenderImageCamera" && d.target == target && d.triangles == 2 && d.vertices == 4) ++n;
    return n;
  }
  std::string ErrorOf(const std::string& call) {
    return Eval<std::string>("select(2, pcall(function() " + call + " end)) or 'no error'");
  }

  std::shared_ptr<UIObject> stage_, holder_;
};

TEST_F(RenderImageTest, NewBuildsTheCameraTreeAndTheImageOfTheHoldersSize) {
  Run("ri = RenderImage.New(holder)");
  EXPECT_EQ(Eval<int>("ri:GetWidth()"), 200);
  EXPECT_EQ(Eval<int>("ri:GetHeight()"), 100);
  auto camera = Image()->GetCamera();
  ASSERT_NE(camera, nullptr);
  EXPECT_TRUE(Eval<bool>("ri:GetCamera() ~= nil"));
  EXPECT_FALSE(camera->enabled());
  EXPECT_EQ(camera->cullingMask, 1);
  EXPECT_EQ(camera->targetTexture->depthBits(), 24);
  EXPECT_EQ(camera->transform().position(), glm::vec3(0, 1000, 0));
  EXPECT_TRUE(camera->gameObject().dontDestroyOnLoad());
  EXPECT_EQ(Eval<std::string>("ri.modelRoot.gameObject.name"), "model_root");
  engine::Transform* tree = camera->transform().Find("RenderImage");
  ASSERT_NE(tree, nullptr);
  ASSERT_NE(tree->Find("model_root"), nullptr);
  ASSERT_NE(tree->Find("background"), nullptr);
  for (engine::Transform* t : {tree, tree->Find("model_root"), tree->Find("background")})
    EXPECT_EQ(t->gameObject().layer(), 5) << t->GetName();
  // The UI image fills the holder and shows the camera's texture.
  ASSERT_EQ(holder_->children().size(), 1u);
  const UIObject& image = *holder_->children()[0];
  EXPECT_EQ(image.kind(), engine::ui::ObjectKind::Image);
  EXPECT_EQ(image.width(), 200);
  EXPECT_EQ(image.height(), 100);
  EXPECT_EQ(image.texture(), camera->targetTexture);
}

TEST_F(RenderImageTest, OnStageItRendersTheTurningModelOnLayerZeroOncePerFrame) {
  auto model = Quad();
  binding::Converter<std::shared_ptr<engine::GameObject>>::Push(L(), model);
  lua_setglobal(L(), "model");
  Run("ri = RenderImage.New(holder); ri:SetModel(model); ri:StartRotate(30)");
  auto texture = Image()->texture();
  EXPECT_EQ(model->layer(), 5);
  RunFrames(3);
  // One draw a frame into the texture, and none by any other camera.
  EXPECT_EQ(DrawsOfTheImageCamera(texture.get()), 1);
  EXPECT_TRUE(texture->IsCreated());
  // Three frames of 30 degrees; the tree is back on layer 5 between frames.
  EXPECT_NEAR(Image()->modelRoot()->localEulerAngles().y, 90, 1e-3);
  EXPECT_EQ(model->layer(), 5);
  Run("ri:StopRotate()");
  RunFrames(2);
  EXPECT_NEAR(Image()->modelRoot()->localEulerAngles().y, 90, 1e-3);
}

TEST_F(RenderImageTest, OffTheStageTheTextureIsReleasedAndNothingRenders) {
  auto model = Quad();
  binding::Converter<std::shared_ptr<engine::GameObject>>::Push(L(), model);
  lua_setglobal(L(), "model");
  Run("ri = RenderImage.New(holder); ri:SetModel(model)");
  auto texture = Image()->texture();
  RunFrames(1);
  ASSERT_TRUE(texture->IsCreated());
  holder_->SetVisible(false);
  RunFrames(1);
  EXPECT_FALSE(texture->IsCreated());
  EXPECT_EQ(DrawsOfTheImageCamera(texture.get()), 0);
  // Back on the stage it renders again.
  holder_->SetVisible(true);
  RunFrames(1);
  EXPECT_EQ(DrawsOfTheImageCamera(texture.get()), 1);
  // A holder that is alive but not under the UI root is off the stage too.
  engine::ui::UIRoot::RemoveChild(stage_.get());
  RunFrames(1);
  EXPECT_EQ(DrawsOfTheImageCamera(texture.get()), 0);
}

TEST_F(RenderImageTest, LoadModelReplacesTheLoadedInstanceAndUnloadDestroysIt) {
  auto tpl = engine::ObjectTemplate::Parse(R"({"name": "Hero", "children": [{"name": "Weapon"}]})");
  ASSERT_NE(tpl, nullptr);
  binding::Converter<std::shared_ptr<engine::ObjectTemplate>>::Push(L(), tpl);
  lua_setglobal(L(), "hero");
  Run("ri = RenderImage.New(holder); ri:LoadModel(hero)");
  engine::Transform* root = Image()->modelRoot();
  ASSERT_EQ(root->childCount(), 1u);
  engine::Transform* first = root->GetChild(0);
  EXPECT_EQ(first->GetName(), "Hero");
  EXPECT_EQ(first->Find("Weapon")->gameObject().layer(), 5);
  auto firstObject = engine::SharedFrom(&first->gameObject());
  Run("ri:LoadModel(hero)");
  EXPECT_TRUE(firstObject->IsDestroyed());
  ASSERT_EQ(root->childCount(), 1u);
  // The instance LoadRes hands over is taken as the loaded model: the next load destroys it.
  auto handed = engine::GameObject::Create("Handed");
  binding::Converter<std::shared_ptr<engine::GameObject>>::Push(L(), handed);
  lua_setglobal(L(), "handed");
  Run("ri:LoadModel(handed)");
  ASSERT_EQ(root->childCount(), 1u);
  EXPECT_EQ(root->GetChild(0)->GetName(), "Handed");
  EXPECT_EQ(handed->layer(), 5);
  Run("ri:LoadModel(hero)");
  EXPECT_TRUE(handed->IsDestroyed());
  // An object given to SetModel stays when the loaded model goes.
  auto mine = engine::GameObject::Create("Mine");
  binding::Converter<std::shared_ptr<engine::GameObject>>::Push(L(), mine);
  lua_setglobal(L(), "mine");
  Run("ri:SetModel(mine); ri:UnloadModel()");
  ASSERT_EQ(root->childCount(), 1u);
  EXPECT_EQ(root->GetChild(0)->GetName(), "Mine");
  EXPECT_FALSE(mine->IsDestroyed());
}

TEST_F(RenderImageTest, BackgroundsSitBehindTheModelsImage) {
  Run("ri = RenderImage.New(holder); ri:SetBackground('ui://Main/bg1', 'ui://Main/bg2')");
  ASSERT_EQ(holder_->children().size(), 3u);
  EXPECT_EQ(holder_->children()[0]->url(), "ui://Main/bg1");
  EXPECT_EQ(holder_->children()[1]->url(), "ui://Main/bg2");
  EXPECT_EQ(holder_->children()[2], Image()->image());
  Run("ri:SetBackground('ui://Main/bg3')");
  ASSERT_EQ(holder_->children().size(), 2u);
  EXPECT_EQ(holder_->children()[0]->url(), "ui://Main/bg3");
  EXPECT_EQ(holder_->children()[0]->width(), 200);
}

TEST_F(RenderImageTest, DisposeReleasesTheCameraTextureAndImages) {
  Run("ri = RenderImage.New(holder); ri:SetBackground('ui://Main/bg')");
  auto texture = Image()->texture();
  RunFrames(1);
  ASSERT_TRUE(texture->IsCreated());
  std::weak_ptr<engine::Camera> camera = Image()->GetCamera();
  Run("ri:Dispose(); ri:Dispose()");
  EXPECT_TRUE(camera.expired() || camera.lock()->IsDestroyed());
  EXPECT_EQ(engine::GameObject::Find("RenderImageCamera"), nullptr);
  EXPECT_FALSE(texture->IsCreated());
  EXPECT_TRUE(holder_->children().empty());
  EXPECT_TRUE(Eval<bool>("ri:GetCamera() == nil"));
  EXPECT_NE(ErrorOf("ri:GetWidth()").find("RenderImage is disposed"), std::string::npos);
  EXPECT_NE(ErrorOf("ri:StartRotate(1)").find("RenderImage is disposed"), std::string::npos);
}

TEST_F(RenderImageTest, AHolderThatDiesTakesTheRenderImageWithIt) {
  Run("ri = RenderImage.New(holder)");
  ASSERT_NE(engine::GameObject::Find("RenderImageCamera"), nullptr);
  Run("holder = nil; collectgarbage()");
  stage_->RemoveChild(holder_.get());
  holder_.reset();
  RunFrames(1);
  EXPECT_EQ(engine::GameObject::Find("RenderImageCamera"), nullptr);
  EXPECT_TRUE(Image()->disposed());
}

TEST_F(RenderImageTest, ACollectedRenderImageDestroysItsCamera) {
  Run("RenderImage.New(holder); collectgarbage(); collectgarbage()");
  EXPECT_EQ(engine::GameObject::Find("RenderImageCamera"), nullptr);
  EXPECT_TRUE(holder_->children().empty());
}

TEST_F(RenderImageTest, BadArgumentsAreClearErrors) {
  EXPECT_NE(ErrorOf("RenderImage.New(nil)").find("holder is nil"), std::string::npos);
  Run("ri = RenderImage.New(holder)");
  EXPECT_NE(ErrorOf("ri:SetModel(nil)").find("nil or destroyed"), std::string::npos);
  EXPECT_NE(ErrorOf("ri:LoadModel(nil)").find("nil or destroyed"), std::string::npos);
  EXPECT_NE(ErrorOf("ri:StartRotate(0/0)").find("not a finite angle"), std::string::npos);
  EXPECT_NE(ErrorOf("ri:StartRotate(math.huge)").find("not a finite angle"), std::string::npos);
  EXPECT_NE(ErrorOf("ri:SetCameraPosition({x = 0, y = 0/0, z = 0})").find("not finite"), std::string::npos);
  // Its own camera cannot become its model.
  EXPECT_NE(ErrorOf("ri:SetModel(ri:GetCamera().gameObject)").find("own camera"), std::string::npos);
  // A huge turn is the same turn modulo 360.
  Run("ri:StartRotate(3610)");
  EXPECT_NEAR(Image()->rotateStep(), 10, 1e-3);
  // A holder of no size still makes a texture of one pixel.
  holder_->SetSize(0, 0);
  Run("ri2 = RenderImage.New(holder)");
  EXPECT_EQ(Eval<int>("ri2:GetWidth()"), 1);
  Run("ri2:Dispose()");
}

}  // namespace

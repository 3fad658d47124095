/*
 * Builds a private camera with a small object tree, renders it into a texture and shows that
 * texture in a UI image. New wires the pieces together; from then on a driver component on the
 * camera's object calls RenderOnce from LateUpdate, which checks the holder, the camera and the
 * stage before drawing. Scene objects are held by handles and the holder weakly, so their
 * destruction elsewhere is noticed rather than prevented. Operations that change the model, the
 * backgrounds or the camera position call Check first and throw after Dispose.
 */
#include "presentation/RenderImage.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/render/FrameRenderer.h"
#include "engine/render/RenderTexture.h"
#include "engine/scene/Camera.h"
#include "engine/scene/ObjectTemplate.h"
#include "engine/scene/Transform.h"
#include "engine/ui/UIObject.h"

namespace {

using engine::GameObject;
using engine::ui::ObjectKind;
using engine::ui::UIObject;

// Runs the owner's frame on the camera's object; it goes with the camera.
class RenderImageDriver : public engine::Component {
 public:
  const char* TypeName() const override { return "RenderImageDriver"; }
  std::weak_ptr<RenderImage> owner;
  void LateUpdate() override {
    auto keep = engine::SharedFrom<engine::Component>(this);  // the frame may dispose the camera
    if (auto image = owner.lock()) image->RenderOnce();
  }
};

// A UI size as a texture side: at least one pixel (RenderTexture bounds the top).
int Side(float uiSize) { return std::isfinite(uiSize) && uiSize >= 1 ? static_cast<int>(std::lround(uiSize)) : 1; }

// Takes the holder's size at the moment of the call; ScaleFree lets the picture stretch to it.
std::shared_ptr<UIObject> FillingImage(const std::string& name, const UIObject& holder) {
  auto image = std::make_shared<UIObject>(ObjectKind::Image, name);
  image->SetSize(holder.width(), holder.height());
  image->SetFill(UIObject::Fill::ScaleFree);
  return image;
}

void SetLayerOfTree(engine::Transform& t, int layer) {
  t.gameObject().SetLayer(layer);
  for (engine::Transform* child : t.children()) SetLayerOfTree(*child, layer);
}

// Does nothing for a null image or one already out of its parent, so callers need not check.
void Remove(const std::shared_ptr<UIObject>& image) {
  if (image && image->parent()) image->parent()->RemoveChild(image.get());
}

}  // namespace

std::shared_ptr<RenderImage> RenderImage::New(const std::shared_ptr<UIObject>& holder) {
  if (!holder) throw std::runtime_error("RenderImage.New: holder is nil");
  // The constructor is private, which rules out make_shared here.
  std::shared_ptr<RenderImage> self(new RenderImage());
  self->holder_ = holder;
  self->texture_ = std::make_shared<engine::render::RenderTexture>(Side(holder->width()), Side(holder->height()),
                                                                   kDepthBits);
  auto cameraObject = GameObject::Create("RenderImageCamera");
  cameraObject->transform().SetPosition({0, kCameraHeight, 0});
  engine::DontDestroyOnLoad(*cameraObject);
  auto camera = cameraObject->AddComponent<engine::Camera>();
  // Disabled because RenderOnce renders it explicitly, at the moment when the tree is on the
  // visible layer.
  camera->SetEnabled(false);
  camera->cullingMask = 1 << kRenderLayer;
  camera->targetTexture = self->texture_;
  camera->backgroundColor = {0, 0, 0, 0};  // the UI behind shows through where no model is
  // The driver refers back weakly, so the camera object does not keep the RenderImage alive.
  cameraObject->AddComponent<RenderImageDriver>()->owner = self;

  auto root = GameObject::Create("RenderImage");
  root->transform().SetParent(&cameraObject->transform(), false);
  auto modelRoot = GameObject::Create("model_root");
  modelRoot->transform().SetParent(&root->transform(), false);
  auto background = GameObject::Create("background");
  background->transform().SetParent(&root->transform(), false);
  self->cameraObject_ = cameraObject;
  self->root_ = root;
  self->modelRoot_ = modelRoot;
  self->background_ = background;
  // Hides the new tree from the start, before the first RenderOnce.
  self->SetTreeLayer(kHiddenLayer);

  self->image_ = FillingImage("RenderImage", *holder);
  self->image_->SetTexture(self->texture_);
  holder->AddChild(self->image_);
  return self;
}

RenderImage::~RenderImage() { Dispose(); }

void RenderImage::Dispose() {
  if (disposed_) return;
  // Set before the teardown, so a second call, such as the one from the destructor, returns at
  // once.
  disposed_ = true;
  if (auto go = cameraObject_.Lock()) engine::Destroy(go);
  Remove(image_);
  for (auto& b : backgrounds_) Remove(b);
  backgrounds_.clear();
  // Callers may still hold the image, so it lets go of the texture before the texture is released.
  if (image_) image_->SetTexture(nullptr);
  image_.reset();
  if (texture_) texture_->Release();
  texture_.reset();
}

void RenderImage::Check() const {
  if (disposed_) throw std::runtime_error("RenderImage is disposed");
}

std::shared_ptr<engine::Camera> RenderImage::GetCamera() const {
  auto go = cameraObject_.Lock();
  return go && !disposed_ ? go->GetComponent<engine::Camera>() : nullptr;
}

int RenderImage::GetWidth() const {
  Check();
  return texture_->width();
}

int RenderImage::GetHeight() const {
  Check();
  return texture_->height();
}

void RenderImage::SetCameraPosition(const glm::vec3& position) {
  Check();
  if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z))
    throw std::runtime_error("RenderImage.SetCameraPosition: the position is not finite");
  if (auto go = cameraObject_.Lock()) go->transform().SetPosition(position);
}

void RenderImage::SetBackground(const std::vector<std::string>& images) {
  Check();
  for (auto& b : backgrounds_) Remove(b);
  backgrounds_.clear();
  auto holder = holder_.lock();
  // With the holder gone the old backgrounds are dropped and nothing new is made; the next
  // RenderOnce disposes the whole.
  if (!holder) return;
  for (const std::string& url : images) {
    if (url.empty()) continue;
    auto b = FillingImage("background", *holder);
    b->SetUrl(url);
    backgrounds_.push_back(b);
  }
  // Behind the model's image, first one lowest: take the image out and put it back on top.
  Remove(image_);
  // For the urls "a", "" and "b" the holder ends up with a, b and then the model's image on top.
  for (auto& b : backgrounds_) holder->AddChild(b);
  holder->AddChild(image_);
}

engine::Transform& RenderImage::ModelRoot() const {
  auto root = modelRoot_.Lock();
  if (!root) throw std::runtime_error("RenderImage: the model root is destroyed");
  return root->transform();
}

void RenderImage::SetModel(const std::shared_ptr<GameObject>& go) {
  Check();
  if (!go || go->IsDestroyed()) throw std::runtime_error("RenderImage.SetModel: the object is nil or destroyed");
  engine::Transform& root = ModelRoot();
  // An object above the model root cannot be put under it, as the tree would then contain itself.
  if (root.IsChildOf(go->transform()))
    throw std::runtime_error("RenderImage.SetModel: the object holds the RenderImage's own camera");
  go->transform().SetParent(&root, false);
  SetLayerOfTree(go->transform(), kHiddenLayer);
}

void RenderImage::LoadModel(const std::shared_ptr<engine::ObjectTemplate>& model) {
  Check();
  if (!model || model->IsDestroyed()) throw std::runtime_error("RenderImage.LoadModel: the model is nil or destroyed");
  // Resolved before unloading, so that a destroyed root throws while the old model is still in
  // place.
  engine::Transform& root = ModelRoot();
  UnloadModel();
  // The old model is gone by now; if no object comes out, nothing is loaded.
  auto go = model->Instantiate(&root);
  if (!go) throw std::runtime_error("RenderImage.LoadModel: the model made no object");
  TakeModel(go);
}

void RenderImage::LoadModel(const std::shared_ptr<GameObject>& instance) {
  Check();
  if (!instance || instance->IsDestroyed())
    throw std::runtime_error("RenderImage.LoadModel: the model is nil or destroyed");
  // Loading the same instance again must stop here, since UnloadModel would destroy it.
  if (loadedModel_.Lock() == instance) return;
  // Runs before unloading for two reasons: its checks can throw while the old model is still
  // there, and an instance sitting inside the old model is moved out before that is destroyed.
  SetModel(instance);
  UnloadModel();
  TakeModel(instance);
}

void RenderImage::TakeModel(const std::shared_ptr<GameObject>& go) {
  go->transform().SetParent(&ModelRoot(), false);
  SetLayerOfTree(go->transform(), kHiddenLayer);
  // Marks the object as owned, which is what UnloadModel destroys; SetModel leaves this handle
  // alone.
  loadedModel_ = go;
}

void RenderImage::UnloadModel() {
  Check();
  if (auto go = loadedModel_.Lock()) engine::Destroy(go);
  loadedModel_ = {};
}

void RenderImage::StartRotate(float delta) {
  Check();
  if (!std::isfinite(delta)) throw std::runtime_error("RenderImage.StartRotate: delta is not a finite angle");
  // Keeps the sign: 725 becomes 5 and -370 becomes -10.
  rotateStep_ = std::fmod(delta, 360.0f);
}

engine::Transform* RenderImage::modelRoot() const {
  auto go = modelRoot_.Lock();
  return go && !disposed_ ? &go->transform() : nullptr;
}

bool RenderImage::OnStage() const {
  if (!image_ || !image_->shown()) return false;
  // Climbs to the topmost ancestor; the image is on the stage when that is one of the UI root's
  // children.
  const UIObject* top = image_.get();
  while (top->parent()) top = top->parent();
  const auto& roots = engine::ui::UIRoot::children();
  return std::any_of(roots.begin(), roots.end(), [top](const auto& r) { return r.get() == top; });
}

void RenderImage::SetTreeLayer(int layer) {
  if (auto root = root_.Lock()) SetLayerOfTree(root->transform(), layer);
}

void RenderImage::RenderOnce() {
  if (disposed_) return;
  if (holder_.expired()) {
    // This destroys the camera object whose driver is making the call, which is why the driver
    // holds on to itself.
    Dispose();
    return;
  }
  auto camera = GetCamera();
  if (!camera || !OnStage()) {
    if (texture_) texture_->Release();
    return;
  }
  // Sits after the stage check, so the model stands still while it is not shown and resumes from
  // the same angle.
  if (auto root = modelRoot_.Lock(); root && rotateStep_ != 0) root->transform().Rotate({0, rotateStep_, 0});
  // The layer changes just around the render call. Walking the whole tree also catches objects
  // added to it since the last frame.
  SetTreeLayer(kRenderLayer);
  engine::render::RenderCamera(*camera);
  SetTreeLayer(kHiddenLayer);
}

#include "presentation/ObjectInstance.h"

#include <glm/gtc/quaternion.hpp>

void ObjectInstance::Start() {
  if (Repeating) StartTask(Repeat());
}

engine::FrameTask ObjectInstance::Repeat() {
  co_await engine::WaitForSeconds{StartTime};
  while (true) {
    RepeatInstance();
    if (!(RepeatTime > 0)) co_return;  // a non-positive period would spawn every frame
    co_await engine::WaitForSeconds{RepeatTime};
  }
}

void ObjectInstance::RepeatInstance() {
  if (!prefab) return;
  auto copy = prefab->Instantiate();
  if (!copy) return;
  copy->transform().SetPosition(transform().position());
  // The copies are given the all-zero quaternion, which the transform (normalising)
  // takes as no rotation.
  copy->transform().SetRotation(glm::quat(0, 0, 0, 0));
  StartTask(DestroyLater(copy, DestroyTimeDelay));
}

engine::FrameTask ObjectInstance::DestroyLater(engine::Handle<engine::GameObject> copy, float seconds) {
  co_await engine::WaitForSeconds{seconds};
  if (auto go = copy.Lock()) engine::Destroy(go);
}

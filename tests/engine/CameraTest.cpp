#include "EngineTestSupport.h"
#include "engine/scene/Camera.h"

using namespace engine;

namespace {

class CameraMainTest : public enginetest::EngineTest {
 protected:
  std::shared_ptr<Camera> MainCamera(const std::shared_ptr<GameObject>& go) {
    auto camera = go->AddComponent<Camera>();
    camera->isMainCamera = true;
    return camera;
  }
};

// The main camera is the first enabled main camera on an active object in the objects'
// order, whatever order the cameras were added in; others are skipped until they qualify.
TEST_F(CameraMainTest, TheFirstQualifyingCameraInTheObjectsOrderIsMain) {
  auto older = GameObject::Create("older");
  auto newer = GameObject::Create("newer");
  EXPECT_EQ(Camera::main(), nullptr);
  auto plain = newer->AddComponent<Camera>();
  EXPECT_EQ(Camera::main(), nullptr);
  auto second = MainCamera(newer);
  EXPECT_EQ(Camera::main(), second);
  auto first = MainCamera(older);  // added later, on the older object
  EXPECT_EQ(Camera::main(), first);
  EXPECT_EQ(Camera::allCameras(), (std::vector<std::shared_ptr<Camera>>{first, plain, second}));

  first->SetEnabled(false);
  EXPECT_EQ(Camera::main(), second);
  first->SetEnabled(true);
  older->SetActive(false);
  EXPECT_EQ(Camera::main(), second);
  older->SetActive(true);
  EXPECT_EQ(Camera::main(), first);

  Destroy(older);
  eng().RunFrames(1);
  EXPECT_EQ(Camera::main(), second);
  second->isMainCamera = false;
  plain->isMainCamera = true;
  EXPECT_EQ(Camera::main(), plain);  // the first component of its object
}

// A camera on an object that was inactive when it was added counts once the object wakes.
TEST_F(CameraMainTest, ACameraOnAnInactiveObjectCountsOnceItIsActive) {
  auto go = GameObject::Create("late");
  go->SetActive(false);
  auto camera = MainCamera(go);
  EXPECT_EQ(Camera::main(), nullptr);
  go->SetActive(true);
  EXPECT_EQ(Camera::main(), camera);
}

}  // namespace

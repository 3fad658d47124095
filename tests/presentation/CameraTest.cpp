// MyCamera and CameraRotateAround on the host's fixed clock (1/30 s a frame): Lua sets the
// follow camera's parameters, an events file drives the pointer, and positions and angles
// at given frames are checked against hand computation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "app/EventReplay.h"
#include "binding/Binding.h"
#include "engine/Engine.h"
#include "engine/frame/Time.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/ObjectTemplate.h"
#include "engine/scene/Transform.h"
#include "engine/ui/UIObject.h"
#include "presentation/CameraRotateAround.h"
#include "presentation/MyCamera.h"
#include "support/HostFixture.h"

namespace {

constexpr float kTolerance = 1e-3f;

class CameraTest : public testsupport::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    WriteScript("Main.lua", "function Main() end\nfunction fmt(v) return string.format('%.4f', v) end\n");
    Boot(1);
    ASSERT_NE(L(), nullptr);
    cameraObject_ = engine::GameObject::Create("MainCamera");
    cameraObject_->AddComponent<engine::Camera>()->isMainCamera = true;
    follow_ = cameraObject_->AddComponent<MyCamera>();
    Run("local _ = MyCamera");  // the class table is made on first use
    binding::Converter<std::shared_ptr<MyCamera>>::Push(L(), follow_);
    lua_setglobal(L(), "cam");
  }
  void TearDown() override {
    follow_.reset();
    cameraObject_.reset();
    HostFixture::TearDown();
  }
  // Events counted from the next frame: frame 1 is the next one run.
  void Replay(const std::string& json) {
    auto doc = nlohmann::json::parse(json);
    const auto now = static_cast<int64_t>(engine::Time::frameCount());
    for (auto& e : doc) e["frame"] = e["frame"].get<int64_t>() + now;
    app::InstallEventReplay(app::ParseEvents(doc));
  }
  engine::Transform& Camera() { return cameraObject_->transform(); }

  std::shared_ptr<engine::GameObject> cameraObject_;
  std::shared_ptr<MyCamera> follow_;
};

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected) {
  EXPECT_NEAR(actual.x, expected.x, kTolerance);
  EXPECT_NEAR(actual.y, expected.y, kTolerance);
  EXPECT_NEAR(actual.z, expected.z, kTolerance);
}

// A zero smoothing time is stored as 0.001 and snaps: pitch 45, forward (0, -0.7071,
// 0.7071), so the camera stands at TargetPos - forward x 10 + TargetOffset.
TEST_F(CameraTest, ZeroSmoothTimeSnapsToTheWantedAnglesAtDistance) {
  Run("cam.RotateSmoothTime = 0 cam.Distance = 10 cam.TargetOffset = {x = 0, y = 1, z = 0}"
      " cam.TargetPos = {x = 10, y = -5, z = 0}");
  EXPECT_EQ(Eval<std::string>("fmt(cam.RotateSmoothTime)"), "0.0010");
  RunFrames(1);
  ExpectNear(Camera().eulerAngles(), {45, 0, 0});
  const float s = std::sqrt(0.5f);
  ExpectNear(Camera().position(), {10, -5 + 10 * s + 1, -10 * s});
  ExpectNear(follow_->Offset, {0, -10 * s, 10 * s});
}

// A smoothing time shorter than the frame (1/30 s over 0.01 s is 3.3) must not slerp past
// the wanted rotation: the fraction is clamped at 1.
TEST_F(CameraTest, FrameLongerThanSmoothTimeSnapsInsteadOfOvershooting) {
  Run("cam.RotateSmoothTime = 0.01 cam.RotateX = 60 cam.TargetPos = {x = 1, y = 0, z = 0}");
  EXPECT_EQ(Eval<std::string>("fmt(cam.RotateSmoothTime)"), "0.0100");
  RunFrames(1);
  ExpectNear(Camera().eulerAngles(), {60, 0, 0});
  RunFrames(2);
  ExpectNear(Camera().eulerAngles(), {60, 0, 0});
}

// With the default 0.1 s each frame covers a third of the remaining angle: 15, 25, 31.67.
TEST_F(CameraTest, DefaultSmoothingCoversAThirdOfTheAnglePerFrame) {
  Run("cam.TargetPos = {x = 1, y = 0, z = 0}");
  EXPECT_EQ(Eval<std::string>("fmt(cam.RotateSmoothTime)"), "0.1000");
  const float expected[] = {15, 25, 31.6667f};
  for (float pitch : expected) {
    RunFrames(1);
    EXPECT_NEAR(Camera().eulerAngles().x, pitch, 0.01f);
  }
}

// A zero TargetPos keeps the camera idle: neither turned nor moved.
TEST_F(CameraTest, ZeroTargetPosLeavesTheCameraIdle) {
  Camera().SetPosition({1, 2, 3});
  Run("cam.RotateSmoothTime = 0");
  RunFrames(3);
  ExpectNear(Camera().position(), {1, 2, 3});
  ExpectNear(Camera().eulerAngles(), {0, 0, 0});
}

// On an object without a Camera the follow does nothing.
TEST_F(CameraTest, FollowWithoutACameraDoesNothing) {
  auto plain = engine::GameObject::Create("Plain");
  auto follow = plain->AddComponent<MyCamera>();
  follow->SetRotateSmoothTime(0);
  follow->TargetPos = {3, 0, 0};
  RunFrames(2);
  ExpectNear(plain->transform().position(), {0, 0, 0});
  ExpectNear(plain->transform().eulerAngles(), {0, 0, 0});
}

// Dragging right by 100 pixels moves TargetPos.x by -1.43; it never goes below 0, and
// TargetPos.y stays within -100.1 .. 0 (the default room).
TEST_F(CameraTest, DragPansTheTargetPointWithinTheRoom) {
  Run("cam.TargetPos = {x = 5, y = -1, z = 0}");
  Replay(R"([
    {"frame": 1, "event": "pointer", "phase": "down", "x": 100, "y": 50},
    {"frame": 2, "event": "pointer", "phase": "drag", "x": 200, "y": 50},
    {"frame": 3, "event": "pointer", "phase": "drag", "x": 900, "y": 50},
    {"frame": 4, "event": "pointer", "phase": "drag", "x": 900, "y": -20000},
    {"frame": 5, "event": "pointer", "phase": "drag", "x": 900, "y": 90000}
  ])");
  RunFrames(1);
  EXPECT_EQ(Eval<std::string>("fmt(cam.TargetPos.x)"), "5.0000");
  RunFrames(1);
  EXPECT_EQ(Eval<std::string>("fmt(cam.TargetPos.x)"), "3.5700");
  RunFrames(1);
  EXPECT_EQ(Eval<std::string>("fmt(cam.TargetPos.x)"), "0.0000");
  RunFrames(1);
  EXPECT_EQ(Eval<std::string>("fmt(cam.TargetPos.y)"), "-100.1000");
  RunFrames(1);
  EXPECT_EQ(Eval<std::string>("fmt(cam.TargetPos.y)"), "0.0000");
}

// moveNearSpeed 10 brings Distance from 50 to 5 in 4.5 s (135 frames) and keeps it there.
TEST_F(CameraTest, MovingInStopsAtTheNearestDistance) {
  Run("cam.Distance = 50 cam.moveNearSpeed = 10 cam.TargetPos = {x = 1, y = 0, z = 0}");
  RunFrames(67);
  EXPECT_NEAR(Eval<double>("cam.Distance"), 50 - 67 * 10.0 / 30, 1e-3);
  RunFrames(68);
  EXPECT_EQ(Eval<std::string>("fmt(cam.Distance)"), "5.0000");
  RunFrames(10);
  EXPECT_EQ(Eval<std::string>("fmt(cam.Distance)"), "5.0000");
  Run("cam.moveNearSpeed = -1000");
  RunFrames(10);
  EXPECT_EQ(Eval<std::string>("fmt(cam.Distance)"), "100.0000");
}

class CameraRotateAroundTest : public CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    target_ = engine::GameObject::Create("Hero");
    target_->transform().SetPosition({2, 0, 3});
    Run("cam.target = EngineApi.GameObject.Find('Hero') cam.Distance = 10");
    Camera().SetEulerAngles({30, 0, 0});
    orbit_ = cameraObject_->AddComponent<CameraRotateAround>();
  }
  void TearDown() override {
    orbit_.reset();
    target_.reset();
    CameraTest::TearDown();
  }
  std::shared_ptr<engine::GameObject> target_;
  std::shared_ptr<CameraRotateAround> orbit_;
};

// Right button down at frame 1 takes the camera's angles (yaw 0, pitch 30); the drag at
// frame 2 turns yaw by 0.5 x 20 x 10 x 0.02 = 2 and pitch by -0.2 x 30 x 0.02 = -0.12.
TEST_F(CameraRotateAroundTest, RightDragOrbitsTheTargetAtTheFollowDistance) {
  Replay(R"([
    {"frame": 1, "event": "mouseButton", "button": 1, "state": "down"},
    {"frame": 2, "event": "mouseMove", "x": 0.5, "y": 0.2},
    {"frame": 3, "event": "mouseButton", "button": 1, "state": "up"},
    {"frame": 4, "event": "mouseMove", "x": 0.5, "y": 0.2}
  ])");
  RunFrames(1);
  EXPECT_TRUE(orbit_->isActivated);
  EXPECT_TRUE(orbit_->target.Alive());
  RunFrames(1);
  ExpectNear(Camera().eulerAngles(), {29.88f, 2, 0});
  const glm::vec3 expected = engine::Transform::EulerToQuat({29.88f, 2, 0}) * glm::vec3(0, 0, -10) + glm::vec3(2, 1, 3);
  ExpectNear(Camera().position(), expected);
  EXPECT_FLOAT_EQ(orbit_->distance, 10);
  RunFrames(2);  // released: the later movement turns nothing
  EXPECT_FALSE(orbit_->isActivated);
  ExpectNear(Camera().eulerAngles(), {29.88f, 2, 0});
}

// Limits given as 55..20 still bound the pitch to 20..55 (a pitch of 80 ends at 55).
TEST_F(CameraRotateAroundTest, LimitsInTheWrongOrderStillBoundThePitch) {
  orbit_->yMinLimit = 55;
  orbit_->yMaxLimit = 20;
  Camera().SetEulerAngles({80, 0, 0});
  Replay(R"([
    {"frame": 1, "event": "mouseButton", "button": 1, "state": "down"},
    {"frame": 2, "event": "mouseMove", "x": 0, "y": 0.5}
  ])");
  RunFrames(2);
  EXPECT_NEAR(Camera().eulerAngles().x, 55, kTolerance);
}

// A destroyed target, or no MyCamera on the main camera: the drag moves nothing.
TEST_F(CameraRotateAroundTest, DeadTargetOrMissingFollowCameraDoesNothing) {
  const char* drag = R"([
    {"frame": 1, "event": "mouseButton", "button": 1, "state": "down"},
    {"frame": 2, "event": "mouseMove", "x": 1, "y": 1}
  ])";
  engine::Destroy(target_);
  Replay(drag);
  RunFrames(2);
  ExpectNear(Camera().eulerAngles(), {30, 0, 0});
  ExpectNear(Camera().position(), {0, 0, 0});

  auto other = engine::GameObject::Create("Hero2");
  orbit_->target = other;
  engine::Destroy(follow_);
  RunFrames(1);
  Replay(R"([{"frame": 1, "event": "mouseButton", "button": 1, "state": "up"}])");
  RunFrames(1);
  Replay(drag);
  RunFrames(2);
  ExpectNear(Camera().eulerAngles(), {30, 0, 0});
  ExpectNear(Camera().position(), {0, 0, 0});
}

// A pointer over a shown UI object (a 100 x 100 panel at the stage origin) keeps the orbit
// still; once the pointer is off the panel the same drag turns the camera.
TEST_F(CameraRotateAroundTest, PointerOverTheUIKeepsTheOrbitStill) {
  auto panel = std::make_shared<engine::ui::UIObject>(engine::ui::ObjectKind::Component, "Panel");
  panel->SetSize(100, 100);
  engine::ui::UIRoot::AddChild(panel);
  Replay(R"([
    {"frame": 1, "event": "pointer", "phase": "up", "x": 50, "y": 50},
    {"frame": 1, "event": "mouseButton", "button": 1, "state": "down"},
    {"frame": 2, "event": "mouseMove", "x": 1, "y": 0},
    {"frame": 3, "event": "pointer", "phase": "up", "x": 500, "y": 500},
    {"frame": 3, "event": "mouseButton", "button": 1, "state": "up"},
    {"frame": 4, "event": "mouseButton", "button": 1, "state": "down"},
    {"frame": 5, "event": "mouseMove", "x": 1, "y": 0}
  ])");
  RunFrames(2);
  EXPECT_TRUE(CameraRotateAround::TouchOnUI());
  EXPECT_FALSE(orbit_->isActivated);
  ExpectNear(Camera().eulerAngles(), {30, 0, 0});
  RunFrames(3);
  EXPECT_FALSE(CameraRotateAround::TouchOnUI());
  ExpectNear(Camera().eulerAngles(), {30, 4, 0});  // 1 x 20 x 10 x 0.02
}

// The scripts' own calls: DisanceUpdate steps by the last frame's unscaled time, a nil
// target clears it, a negative smoothing time is stored as 0.001.
TEST_F(CameraTest, ScriptCallsStepDistanceAndClearTarget) {
  RunFrames(1);
  Run("cam.Distance = 20 cam.moveNearSpeed = 30 cam:DisanceUpdate() cam.RotateSmoothTime = -4"
      " cam.target = EngineApi.GameObject.Find('MainCamera')");
  EXPECT_EQ(Eval<std::string>("fmt(cam.Distance)"), "19.0000");
  EXPECT_EQ(Eval<std::string>("fmt(cam.RotateSmoothTime)"), "0.0010");
  EXPECT_TRUE(Eval<bool>("cam.target ~= nil"));
  Run("cam.target = nil");
  EXPECT_TRUE(Eval<bool>("cam.target == nil"));
}

// Content places both cameras through object templates; numbers set the fields, other
// kinds keep the defaults.
TEST_F(CameraTest, ObjectTemplatesPlaceBothCameras) {
  std::string error;
  auto prefab = engine::ObjectTemplate::Parse(R"({"name": "Rig", "components": [
    {"type": "MyCamera", "Distance": 12, "RotateX": "steep"},
    {"type": "CameraRotateAround", "yMinLimit": 10, "xSpeed": 5}]})", &error);
  ASSERT_TRUE(prefab) << error;
  auto rig = prefab->Instantiate();
  auto follow = rig->GetComponent<MyCamera>();
  auto orbit = rig->GetComponent<CameraRotateAround>();
  ASSERT_TRUE(follow && orbit);
  EXPECT_FLOAT_EQ(follow->Distance, 12);
  EXPECT_FLOAT_EQ(follow->RotateX, 45);
  EXPECT_EQ(orbit->yMinLimit, 10);
  EXPECT_EQ(orbit->yMaxLimit, 55);
  EXPECT_FLOAT_EQ(orbit->xSpeed, 5);
  EXPECT_EQ(rig->GetComponents<CameraRotateAround>().size(), 1u);
}

}  // namespace

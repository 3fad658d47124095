// PlayerMoveCtrl: keyboard and joystick steering of a character on a ground collider,
// the animator's "bRun" and its Idle / Run / Jump states, the pinned oddities (angle 0 is
// no input, gravity only with input), the parts it needs, and the script surface.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <glm/glm.hpp>
#include <nlohmann/json.hpp>

#include "engine/base/Log.h"
#include "engine/frame/EventMessenger.h"
#include "engine/frame/Input.h"
#include "engine/physics/CharacterController.h"
#include "engine/scene/Animator.h"
#include "engine/scene/AnimatorController.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/NavMeshAgent.h"
#include "engine/scene/ObjectTemplate.h"
#include "engine/scene/Transform.h"
#include "presentation/PlayerMoveCtrl.h"
#include "support/HostFixture.h"

namespace {

// SetUp writes this as Main.lua before Boot, because the tests need a running Lua state but no
// script behaviour of their own.
const char* kMain = "function Main() end";

// The box is 1 high and centred at y = -0.5, so its top is at y = 0. Heights in the tests are
// measured from there.
const char* kGround = R"({"name": "ground", "position": [0, -0.5, 0],
  "components": [{"type": "Collider", "size": [100, 1, 100]}]})";

// "bRun" switches between Idle and Run in both directions. No transition leads into Jump, so a
// test must enter it with Play, and it falls back to Idle once it has played to its end.
const char* kController = R"({"parameters": [{"name": "bRun", "type": "bool"}], "defaultState": "Idle",
  "states": [{"name": "Idle", "length": 1}, {"name": "Run", "length": 0.8}, {"name": "Jump", "length": 1, "loop": false}],
  "transitions": [{"from": "Idle", "to": "Run", "conditions": [{"parameter": "bRun", "value": true}]},
                  {"from": "Run", "to": "Idle", "conditions": [{"parameter": "bRun", "value": false}]},
                  {"from": "Jump", "to": "Idle", "exitTime": 1}]})";

// The parts of a character, each of which can be left out.
struct Parts {
  // The defaults make a whole character, so a test names just the part it drops, as in {.agent =
  // false}. The animator sits on the model, so without a model its flag has no effect.
  bool agent = true, controller = true, model = true, animator = true;
};

class PlayerMoveCtrlTest : public testsupport::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    WriteScript("Main.lua", kMain);
    Boot(1);
    ASSERT_NE(L(), nullptr);
    ground_ = engine::ObjectTemplate::Parse(kGround)->Instantiate();
  }

  // Adds PlayerMoveCtrl after the other parts and then runs one frame, so its Start sees whatever
  // parts were chosen. Each call replaces hero_, and Position() and Animator() follow the newest
  // hero.
  std::shared_ptr<PlayerMoveCtrl> MakeHero(Parts parts = {}) {
    hero_ = engine::GameObject::Create("hero");
    // Half of the 1.8 high capsule is 0.9, so the hero starts 0.005 above the ground and isn't
    // touching it yet. Tests that need contact call Settle first.
    hero_->transform().SetPosition({0, 0.905f, 0});
    if (parts.controller) hero_->AddComponent<engine::CharacterController>()->SetCapsule(0.4f, 1.8f);
    if (parts.agent) hero_->AddComponent<engine::NavMeshAgent>()->speed = 3;
    if (parts.model) {
      auto model = engine::GameObject::Create("model");
      model->transform().SetParent(&hero_->transform(), false);
      if (parts.animator) AddAnimator(*model);
    }
    auto ctrl = hero_->AddComponent<PlayerMoveCtrl>();
    RunFrames(1);  // Start
    return ctrl;
  }
  static std::shared_ptr<engine::Animator> AddAnimator(engine::GameObject& model) {
    auto animator = model.AddComponent<engine::Animator>();
    animator->SetController(engine::AnimatorController::Parse(kController));
    return animator;
  }
  // Looks the animator up through the child on every call and dereferences what it finds, so it
  // may be used only with a hero that has a model.
  std::shared_ptr<engine::Animator> Animator() {
    return hero_->transform().Find("model")->gameObject().GetComponent<engine::Animator>();
  }
  glm::vec3 Position() const { return hero_->transform().position(); }
  // Lets the character settle on the ground with a short step of input.
  void Settle(PlayerMoveCtrl& ctrl) {
    // Gravity acts only while there is input, so without this push the hero would hang in its
    // small gap and never report the ground.
    engine::Input::InjectAxis("Vertical", 1);
    RunFrames(3);
    engine::Input::InjectAxis("Vertical", 0);
    RunFrames(2);
    // A failed ASSERT leaves only this helper, not the calling test, which then goes on and may
    // report follow-up failures.
    ASSERT_TRUE(ctrl.collisionFlags & engine::CollidedBelow);
  }

  std::shared_ptr<engine::GameObject> ground_, hero_;
};

TEST_F(PlayerMoveCtrlTest, KeyboardWalksAlongTheMainCameraAndRuns) {
  auto camera = engine::GameObject::Create("camera");
  camera->AddComponent<engine::Camera>()->isMainCamera = true;
  camera->transform().SetPosition({0, 10, 0});
  // The view is tilted 45 degrees down, so the checks below also show that walking uses just the
  // horizontal part of the camera's direction.
  camera->transform().LookAt({10, 0, 0});  // looks down towards +x
  auto ctrl = MakeHero();
  engine::Input::InjectAxis("Vertical", 1);
  RunFrames(30);
  const glm::vec3 p = Position();
  // Thirty frames of 1/30 s make one second, and the agent's speed is 3. The bound of 2 leaves
  // room for the start of the run and the turn towards +x, and the z tolerance below allows for
  // the curve of that turn.
  EXPECT_GT(p.x, 2.0f);
  EXPECT_NEAR(p.z, 0, 0.3f);
  EXPECT_NEAR(p.y, 0.9f, 0.05f);  // on the ground, not through it
  EXPECT_TRUE(Animator()->GetBool("bRun"));
  EXPECT_EQ(ctrl->curAniState.fullPath, "Base Layer.Run");
  EXPECT_GT(hero_->transform().forward().x, 0.99f);  // faces where it walks
  EXPECT_EQ(ctrl->verticalSpeed, 0);                  // grounded
  // Right is the camera's right: "Horizontal" alone walks towards -z.
  engine::Input::InjectAxis("Vertical", 0);
  engine::Input::InjectAxis("Horizontal", 1);
  // The hero has already walked along +x, so the sideways walk is measured from here and not from
  // the origin.
  const glm::vec3 before = Position();
  RunFrames(30);
  EXPECT_LT(Position().z, before.z - 2.0f);
}

TEST_F(PlayerMoveCtrlTest, InputBelowTheDeadZoneIsNoInputAndKeepsTheFallingSpeed) {
  auto ctrl = MakeHero();
  Settle(*ctrl);
  // A value that is neither 0 nor what gravity would leave shows both possible mistakes: a reset
  // to 0 and further accumulation.
  ctrl->verticalSpeed = -2;  // gravity accumulates only while there is input
  // The two axes have opposite signs, so the dead zone has to work on the size of the input and
  // not on its sign.
  engine::Input::InjectAxis("Vertical", 0.049f);
  engine::Input::InjectAxis("Horizontal", -0.049f);
  const glm::vec3 before = Position();
  RunFrames(20);
  EXPECT_FALSE(ctrl->canMove);
  EXPECT_EQ(ctrl->verticalSpeed, -2);
  // Exact equality is intended: the falling speed of -2 is kept but must not move the hero while
  // there is no input.
  EXPECT_EQ(Position(), before);
  EXPECT_FALSE(Animator()->GetBool("bRun"));
  EXPECT_EQ(ctrl->curAniState.fullPath, "Base Layer.Idle");
}

TEST_F(PlayerMoveCtrlTest, AngleZeroOrNotANumberClearsCanMoveAndChangesNothingElse) {
  auto ctrl = MakeHero();
  // -0.0 compares equal to 0, but NaN compares unequal to everything, itself included, so a plain
  // test against 0 would let it through. No frame runs inside the loop, so any change comes from
  // UpdateMovement itself.
  for (float angle : {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN()}) {
    ctrl->canMove = true;
    ctrl->moveDirection = {0.6f, 0, 0.8f};
    ctrl->verticalSpeed = -1.5f;
    ctrl->UpdateMovement(angle);
    EXPECT_FALSE(ctrl->canMove) << angle;
    EXPECT_EQ(ctrl->moveDirection, glm::vec3(0.6f, 0, 0.8f)) << angle;
    EXPECT_EQ(ctrl->verticalSpeed, -1.5f) << angle;
  }
}

TEST_F(PlayerMoveCtrlTest, TurnIsLimitedByRotateSpeedAndStaysHorizontal) {
  auto ctrl = MakeHero();
  ctrl->moveDirection = {0, 0, 1};
  ctrl->rotateSpeed = 90;  // 3 degrees per 1/30 s frame
  ctrl->UpdateMovement(135);
  EXPECT_TRUE(ctrl->canMove);
  EXPECT_EQ(ctrl->moveDirection.y, 0);
  // The wanted direction is tilted up, so the turn's horizontal part is a little less
  // than a whole unit; the angle turned is at most 3 degrees.
  const glm::vec3 flat = glm::normalize(ctrl->moveDirection);
  // Normalizing removes the shortened length and leaves the angle. cos(3.01 degrees) is about
  // 0.9986, so z above it means a turn of at most about 3 degrees, and z below 1 means that it did
  // turn.
  EXPECT_GT(flat.z, std::cos(glm::radians(3.01f)));
  EXPECT_LT(flat.z, 1.0f);
}

TEST_F(PlayerMoveCtrlTest, JoystickEventsSteerUntilTheEndReturnsToIdle) {
  auto ctrl = MakeHero();
  Settle(*ctrl);
  // At 1/30 s a frame this allows over 3000 degrees, more than any turn needs, so the direction
  // read after the first event is already the final one.
  ctrl->rotateSpeed = 100000;  // turn at once
  // No frame runs before the checks, so the event has to be handled inside Broadcast.
  engine::EventMessenger::Broadcast("E_JoystickMove", 90.0f);
  EXPECT_TRUE(ctrl->joyStickMoving);
  EXPECT_TRUE(ctrl->canMove);
  const glm::vec3 direction = ctrl->moveDirection;
  const glm::vec3 before = Position();
  RunFrames(20);  // a held joystick keeps its direction without new events
  const glm::vec3 walked = Position() - before;
  // Twenty frames are 2/3 s, or about 2 units at speed 3. Only x and z are compared, because the
  // vertical movement is not part of the steering.
  EXPECT_GT(glm::length(glm::vec2(walked.x, walked.z)), 1.5f);
  EXPECT_NEAR(glm::dot(glm::normalize(glm::vec2(walked.x, walked.z)), glm::normalize(glm::vec2(direction.x, direction.z))),
              1.0f, 1e-3f);
  engine::EventMessenger::Broadcast("E_JoystickEnd");
  EXPECT_FALSE(ctrl->joyStickMoving);
  EXPECT_FALSE(Animator()->GetBool("bRun"));
  // Two frames let the stop take effect. From then on the position must stay exactly the same.
  RunFrames(2);
  const glm::vec3 stopped = Position();
  RunFrames(10);
  EXPECT_EQ(Position(), stopped);
  EXPECT_EQ(ctrl->curAniState.fullPath, "Base Layer.Idle");
}

TEST_F(PlayerMoveCtrlTest, DisabledComponentIgnoresTheJoystickEvents) {
  auto ctrl = MakeHero();
  ctrl->SetEnabled(false);
  engine::EventMessenger::Broadcast("E_JoystickMove", 45.0f);
  EXPECT_FALSE(ctrl->joyStickMoving);
  ctrl->SetEnabled(true);
  // The same event works once the component is enabled again, which shows that it was the
  // disabling that blocked the first one.
  engine::EventMessenger::Broadcast("E_JoystickMove", 45.0f);
  EXPECT_TRUE(ctrl->joyStickMoving);
}

TEST_F(PlayerMoveCtrlTest, JumpRisesThenFallsWhileGoingForward) {
  auto ctrl = MakeHero();
  Settle(*ctrl);
  const glm::vec3 start = Position();
  // Play enters Jump directly. There is no input from here on, so the movement comes from the jump
  // alone.
  Animator()->Play("Jump");
  RunFrames(12);  // 0.4 s of a 1 s jump: rising
  const glm::vec3 top = Position();
  // Twelve frames are 0.4 s, so at 3 units a second upwards and 7 forwards the hero gains about
  // 1.2 in y and 2.8 in z.
  EXPECT_NEAR(top.y - start.y, 3 * 0.4f, 0.05f);
  EXPECT_NEAR(top.z - start.z, 7 * 0.4f, 0.05f);
  // These frames bring the total to 32, just past the one second of the Jump state.
  RunFrames(20);
  EXPECT_LT(Position().y, top.y);
  EXPECT_GT(Position().z, top.z);
}

// A part to leave out, with the fragment that the error about it must contain.
struct MissingCase {
  const char* name;
  Parts parts;
  const char* logged;
};

TEST_F(PlayerMoveCtrlTest, MissingPartMakesTheCharacterInertWithOneError) {
  const MissingCase cases[] = {
      {"agent", {.agent = false}, "no NavMeshAgent"},
      {"controller", {.controller = false}, "no CharacterController"},
      {"model", {.model = false}, "no child \"model\""},
  };
  for (const MissingCase& c : cases) {
    // The log is shared by the cases, so it is emptied for the count below to cover one hero only.
    engine::Log::ClearEntries();
    auto ctrl = MakeHero(c.parts);
    engine::Input::InjectAxis("Vertical", 1);
    engine::EventMessenger::Broadcast("E_JoystickMove", 90.0f);
    const glm::vec3 before = Position();
    RunFrames(10);
    engine::Input::InjectAxis("Vertical", 0);
    EXPECT_EQ(Position(), before) << c.name;
    // The count covers Start, the joystick event and ten frames with input, so a component that
    // complained on each of them would fail here.
    int errors = 0;
    for (const auto& e : engine::Log::Entries())
      if (e.level == engine::LogLevel::Error && e.text.find("PlayerMoveCtrl") != std::string::npos) ++errors;
    EXPECT_EQ(errors, 1) << c.name;
    EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, c.logged)) << c.name;
    // The old hero goes before the next case, so that only one character answers the input and the
    // events.
    engine::Destroy(hero_.get());
    RunFrames(1);
  }
}

TEST_F(PlayerMoveCtrlTest, WaitsForAnAnimatorAddedLater) {
  auto ctrl = MakeHero({.animator = false});
  engine::Input::InjectAxis("Vertical", 1);
  const glm::vec3 before = Position();
  // Unlike the parts in the test above, a missing animator holds the hero still without an error,
  // since it may still come.
  RunFrames(5);
  EXPECT_EQ(Position(), before);
  EXPECT_FALSE(engine::Log::Contains(engine::LogLevel::Error, "PlayerMoveCtrl"));
  AddAnimator(hero_->transform().Find("model")->gameObject());
  RunFrames(20);
  EXPECT_GT(Position().z, before.z + 1.0f);
}

TEST_F(PlayerMoveCtrlTest, ScriptsSteerAndSetTheSpeeds) {
  auto ctrl = MakeHero();
  Settle(*ctrl);
  // "ctrl" is a global on purpose: the later Run and Eval calls are separate chunks and could not
  // see a local.
  Run(R"(
    local hero = EngineApi.GameObject.Find('hero')
    ctrl = hero:GetComponent(PlayerMoveCtrl)
    ctrl.rotateSpeed = 450
    ctrl.jumpSpeed = 2
    ctrl:UpdateMovement(180)
  )");
  EXPECT_EQ(ctrl->rotateSpeed, 450);
  EXPECT_EQ(ctrl->jumpSpeed, 2);
  EXPECT_TRUE(ctrl->canMove);
  EXPECT_EQ(Eval<double>("ctrl.jumpSpeed"), 2);
  Run("ctrl:UpdateMovement(0)");
  EXPECT_FALSE(ctrl->canMove);
  // The character's parts are readable from the scripts too.
  EXPECT_TRUE(Eval<bool>("EngineApi.GameObject.Find('hero'):GetComponent(EngineApi.CharacterController).isGrounded"));
  // 0.5 is exact in both float and double, so the value read back through Lua can be compared for
  // equality.
  engine::Input::InjectAxis("Vertical", 0.5f);
  EXPECT_EQ(Eval<double>("EngineApi.Input.GetAxisRaw('Vertical')"), 0.5);
  EXPECT_EQ(Eval<std::string>(
                "EngineApi.GameObject.Find('model'):GetComponent(EngineApi.Animator):GetCurrentAnimatorStateInfo(0).fullPath"),
            "Base Layer.Idle");
}

}  // namespace

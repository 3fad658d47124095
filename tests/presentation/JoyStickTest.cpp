// JoyStick and JoyStickModule: touches on the joystick's area move the knob within its
// radius and reach the scripts as GameLogic.OnJoystickMove(angle), OnJoystickEnd and
// OnButtonClick; the knob returns to rest; a view without the parts gives one error.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "binding/Binding.h"
#include "engine/base/Log.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/UIEvents.h"
#include "engine/ui/UIObject.h"
#include "presentation/JoyStick.h"
#include "support/HostFixture.h"

namespace {

using engine::ui::ObjectKind;
using engine::ui::Stage;
using engine::ui::UIObject;

const char* kMain = R"(
log = {}
GameLogic = {}
function GameLogic.OnJoystickMove(angle) log[#log + 1] = string.format('move %.1f', angle) end
function GameLogic.OnJoystickEnd() log[#log + 1] = 'end' end
function GameLogic.OnButtonClick() log[#log + 1] = 'click' end
function logged() return table.concat(log, ',') end
function Main() end
)";

// The touch area lies over the others, so that it takes the touches on the knob too.
const char* const kParts[] = {"joystick_center", "joystick_arrow", "joystick_button", "joystick_touch"};

// A main view at (100, 200) with a touch area of 300 x 300 at its corner and the knob
// (80 x 80) centred at stage (250, 350).
std::shared_ptr<UIObject> MakeView(const std::string& without = "") {
  auto view = std::make_shared<UIObject>(ObjectKind::Component, "Main");
  view->SetXY(100, 200);
  view->SetSize(400, 400);
  for (const char* name : kParts) {
    if (without == name) continue;
    auto part = std::make_shared<UIObject>(name == std::string("joystick_button") ? ObjectKind::Button : ObjectKind::Image, name);
    view->AddChild(part);
  }
  if (auto* area = view->GetChild("joystick_touch")) area->SetSize(300, 300);
  if (auto* knob = view->GetChild("joystick_button")) {
    knob->SetXY(110, 110);
    knob->SetSize(80, 80);
    knob->AddController("button", {"up", "down"});
  }
  if (auto* c = view->GetChild("joystick_center")) c->SetSize(20, 20);
  engine::ui::UIRoot::AddChild(view);
  return view;
}

class JoyStickTest : public testsupport::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    WriteScript("Main.lua", kMain);
    Boot(1);
    ASSERT_NE(L(), nullptr);
    holder_ = engine::GameObject::Create("joystick");
    stick_ = holder_->AddComponent<JoyStick>();
  }
  std::string Log() { return Eval<std::string>("logged()"); }
  UIObject& Knob() { return *view_->GetChild("joystick_button"); }
  glm::vec2 KnobCentre() { return stick_->joystick->KnobCentre(); }

  std::shared_ptr<UIObject> view_;
  std::shared_ptr<engine::GameObject> holder_;
  std::shared_ptr<JoyStick> stick_;
};

TEST_F(JoyStickTest, DragMovesTheKnobWithinItsRadiusAndReportsTheAngleThenTheEnd) {
  view_ = MakeView();
  stick_->Init(view_);
  ASSERT_NE(stick_->joystick, nullptr);
  const glm::vec2 rest = KnobCentre();
  EXPECT_EQ(rest, glm::vec2(250, 350));
  Stage::TouchBegin(3, 150, 250);  // in the area, off the knob
  Stage::TouchMove(3, 250, 350);   // 100 right, 100 down: 45 degrees
  EXPECT_EQ(Log(), "move 45.0");
  // At most the radius along each axis's share: cos 45 * 60.
  const glm::vec2 knob = KnobCentre();
  EXPECT_NEAR(knob.x, 150 + 42.43f, 0.01f);
  EXPECT_NEAR(knob.y, 250 + 42.43f, 0.01f);
  EXPECT_NEAR(view_->GetChild("joystick_arrow")->displayObject().rotation(), 135, 1e-3f);
  EXPECT_TRUE(view_->GetChild("joystick_center")->visible());
  Stage::TouchMove(3, 150, 150);  // straight up
  EXPECT_EQ(Log(), "move 45.0,move -90.0");
  Stage::TouchEnd(3, 150, 150);
  EXPECT_EQ(Log(), "move 45.0,move -90.0,end");
  EXPECT_FALSE(view_->GetChild("joystick_center")->visible());
  RunFrames(12);  // 0.4 s: the knob is back
  EXPECT_NEAR(KnobCentre().x, rest.x, 0.01f);
  EXPECT_NEAR(KnobCentre().y, rest.y, 0.01f);
}

TEST_F(JoyStickTest, SmallMovesBeforeTheFirstRealOneAndOtherTouchesAreIgnored) {
  view_ = MakeView();
  stick_->Init(view_);
  Stage::TouchBegin(1, 150, 250);
  Stage::TouchMove(1, 185, 215);  // 35 on both axes: still the dead zone
  Stage::TouchBegin(2, 160, 260);  // a second finger is not tracked
  Stage::TouchMove(2, 300, 400);
  EXPECT_EQ(stick_->joystick->touchId, 1);
  Stage::TouchEnd(1, 185, 215);
  EXPECT_EQ(Log(), "");  // no move, so no end either
  EXPECT_EQ(stick_->joystick->touchId, -1);
}

TEST_F(JoyStickTest, TouchOnTheKnobIsAButtonClick) {
  view_ = MakeView();
  stick_->Init(view_);
  Stage::TouchBegin(0, 250, 350);
  EXPECT_EQ(Log(), "click");
  EXPECT_EQ(Knob().GetController("button")->selectedIndex(), 1);
  Stage::TouchEnd(0, 250, 350);
  EXPECT_EQ(Knob().GetController("button")->selectedIndex(), 0);
}

TEST_F(JoyStickTest, ViewWithoutAPartLogsOneErrorAndHasNoJoystick) {
  for (const char* part : kParts) {
    engine::Log::ClearEntries();
    view_ = MakeView(part);
    stick_->Init(view_);
    EXPECT_EQ(stick_->joystick, nullptr) << part;
    int errors = 0;
    for (const auto& e : engine::Log::Entries())
      if (e.level == engine::LogLevel::Error && e.text.find(part) != std::string::npos) ++errors;
    EXPECT_EQ(errors, 1) << part;
    Stage::TouchBegin(0, 150, 250);
    Stage::TouchMove(0, 250, 350);
    Stage::TouchEnd(0, 250, 350);
    EXPECT_EQ(Log(), "") << part;
    engine::ui::UIRoot::RemoveChild(view_.get());
  }
}

TEST_F(JoyStickTest, ScriptsInitAndDestroyTheJoystick) {
  view_ = MakeView();
  binding::Push(L(), view_);
  lua_setglobal(L(), "view");
  Run("stick = EngineApi.GameObject.Find('joystick'):GetComponent(JoyStick); stick:Init(view)");
  ASSERT_NE(stick_->joystick, nullptr);
  Stage::TouchBegin(0, 150, 250);
  Stage::TouchMove(0, 350, 250);  // right: 0 degrees
  EXPECT_EQ(Log(), "move 0.0");
  Run("stick:OnDestroy()");
  EXPECT_EQ(stick_->joystick, nullptr);
  Stage::TouchMove(0, 350, 350);
  Stage::TouchEnd(0, 350, 350);
  EXPECT_EQ(Log(), "move 0.0");
  // Destroying the component drops a joystick made again.
  Run("stick:Init(view)");
  engine::Destroy(holder_.get());
  Stage::TouchBegin(0, 150, 250);
  Stage::TouchMove(0, 350, 250);
  EXPECT_EQ(Log(), "move 0.0");
}

}  // namespace

// UpdateMove from Lua on the host's fixed clock (1/30 s a frame): positions at exact
// frames for each style, the arrival function called once and released (watched through
// a weak table), the ends of a flight (hidden or lost target, lost mySelf, StopMove, a
// second start, the component's destruction) and the degenerate arcs and headings.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "binding/Binding.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/UIObject.h"
#include "presentation/UpdateMove.h"
#include "support/HostFixture.h"

namespace {

using engine::ui::ObjectKind;
using engine::ui::UIObject;

const std::string kMain = testsupport::kReleaseWatchLua + R"(
function Main() end
)";

class UpdateMoveTest : public testsupport::HostFixture {
 protected:
  // The screen "screen" at (100, 50) holds the icon at (0, 0) and the counter at
  // (300, 0); the mover sits on the screen's scene object.
  void SetUp() override {
    HostFixture::SetUp();
    WriteScript("Main.lua", kMain);
    Boot(1);
    ASSERT_NE(L(), nullptr);
    screen_ = std::make_shared<UIObject>(ObjectKind::Component, "screen");
    screen_->SetXY(100, 50);
    icon_ = std::make_shared<UIObject>(ObjectKind::Image, "icon");
    counter_ = std::make_shared<UIObject>(ObjectKind::Text, "counter");
    counter_->SetXY(300, 0);
    screen_->AddChild(icon_);
    screen_->AddChild(counter_);
    engine::ui::UIRoot::AddChild(screen_);
    Global("screen", screen_);
    Global("icon", icon_);
    Global("counter", counter_);
    Run("mover = screen:AddGameObjComponent(UpdateMove)");
    mover_ = screen_->displayObject().gameObject()->GetComponent<UpdateMove>();
    ASSERT_NE(mover_, nullptr);
  }
  void Global(const char* name, const std::shared_ptr<UIObject>& o) {
    binding::Push(L(), o);
    lua_setglobal(L(), name);
  }
  int Called(const std::string& name) { return Eval<int>("called('" + name + "')"); }
  int Alive() { return Eval<int>("alive()"); }
  glm::vec3 Icon() const { return icon_->displayObject().position(); }

  std::shared_ptr<UIObject> screen_, icon_, counter_;
  std::shared_ptr<UpdateMove> mover_;
};

// Style 1 at 300 units a second: 10 units a frame; within 16 units at the start of frame
// 30 it still takes that frame's step, lands on the counter, hides and calls once.
TEST_F(UpdateMoveTest, StraightFlightStepsAtItsSpeedAndCallsOnceOnArrival) {
  Run("mover:StartMove(icon, counter, {x=0, y=0, z=0}, 300, 1, arrive('a'))");
  RunFrames(1);
  EXPECT_NEAR(Icon().x, 10, 1e-3);
  RunFrames(28);
  EXPECT_NEAR(Icon().x, 290, 1e-3);
  EXPECT_EQ(Called("a"), 0);
  EXPECT_TRUE(icon_->visible());
  RunFrames(1);
  EXPECT_NEAR(Icon().x, 300, 1e-3);
  EXPECT_NEAR(Icon().y, 0, 1e-3);
  EXPECT_EQ(Called("a"), 1);
  EXPECT_FALSE(icon_->visible());
  EXPECT_FALSE(mover_->start);
  RunFrames(10);
  EXPECT_EQ(Called("a"), 1);
  EXPECT_EQ(Alive(), 0);
}

// Style 2 turns the icon to face where it flies (0 degrees is left): down the screen is
// 270. The offset shifts the destination.
TEST_F(UpdateMoveTest, FacingFlightTurnsTowardsItsDestination) {
  Run("mover:StartMove(icon, counter, {x=-300, y=300, z=0}, 300, 2, nil)");
  RunFrames(1);
  EXPECT_NEAR(Icon().y, 10, 1e-3);
  EXPECT_NEAR(icon_->displayObject().rotation(), 270, 1e-3);
  Run("mover:StartMove(icon, counter, {x=0, y=0, z=0}, 300, 2)");
  RunFrames(1);
  EXPECT_NEAR(icon_->displayObject().rotation(), 180 - std::atan2(10.0, 300.0) * 57.29578, 1e-2);
}

// With isMoveOnUI the destination is the target's origin in UI-root coordinates
// (screen + counter = (400, 50)) plus the offset.
TEST_F(UpdateMoveTest, FlightOnUIAimsAtTheTargetInRootCoordinates) {
  Run("mover:StartMove(icon, counter, {x=0, y=-20, z=0}, 30000, 1, arrive('a'), true)");
  RunFrames(1);
  EXPECT_NEAR(Icon().x, 400, 1e-3);
  EXPECT_NEAR(Icon().y, 30, 1e-3);
  EXPECT_EQ(Called("a"), 0);
  RunFrames(1);
  EXPECT_EQ(Called("a"), 1);
}

// An object flying to itself goes to where it was plus the offset, fixed at the start.
TEST_F(UpdateMoveTest, FlightToItselfGoesToTheFixedOffsetPoint) {
  icon_->SetXY(20, 20);
  Run("mover:StartMove(icon, icon, {x=100, y=0, z=0}, 1500, 1, arrive('a'))");
  RunFrames(3);
  EXPECT_NEAR(Icon().x, 120, 1e-3);
  EXPECT_NEAR(Icon().y, 20, 1e-3);
  EXPECT_EQ(Called("a"), 1);
}

// Style 3 bends away from the line by the arc depth and still ends on the counter.
TEST_F(UpdateMoveTest, ArcFlightBendsOffTheLineAndArrives) {
  Run("mover:StartMove(icon, counter, {x=0, y=0, z=0}, 300, 3, arrive('a'))");
  mover_->value = 75;
  RunFrames(1);
  // The first step turns the icon 0.1 of the angle between (-150, 75) and (150, 75)
  // about the centre (150, -75).
  const double start = std::atan2(75.0, -150.0), angle = start - 0.1 * (start - std::atan2(75.0, 150.0));
  const double radius = std::hypot(150.0, 75.0);
  EXPECT_NEAR(Icon().x, 150 + radius * std::cos(angle), 1e-2);
  EXPECT_NEAR(Icon().y, -75 + radius * std::sin(angle), 1e-2);
  float furthest = 0;
  for (int i = 0; i < 200 && Called("a") == 0; ++i) {
    furthest = std::max(furthest, std::abs(Icon().y));
    RunFrames(1);
  }
  EXPECT_GT(furthest, 16);
  EXPECT_EQ(Called("a"), 1);
  EXPECT_NEAR(Icon().x, 300, 16);
}

// Degenerate cases stay finite: an arc fraction above 1 (clamped: it lands on the
// target), a flat arc (opposite arms: it flies along its line), an arc whose arms have no
// length, and a heading with no direction.
TEST_F(UpdateMoveTest, DegenerateArcsAndHeadingsStayFinite) {
  struct Case {
    const char* call;
    float value;
    glm::vec2 expected;
    float rotation;  // NaN: not checked
  } cases[] = {
      {"mover:StartMove(icon, counter, {x=0, y=0, z=0}, 6000, 3, arrive('c'))", 75, {300, 0}, NAN},
      {"mover:StartMove(icon, counter, {x=0, y=0, z=0}, 600, 3, arrive('c'))", 0, {300, 0}, NAN},
      {"mover:StartMove(icon, icon, {x=0, y=0, z=0}, 600, 3, arrive('c'))", 0, {0, 0}, NAN},
      {"mover:StartMove(icon, icon, {x=0, y=0, z=0}, 600, 2, arrive('c'))", 0, {0, 0}, 180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    icon_->SetXY(0, 0);
    icon_->SetVisible(true);
    Run("calls = {}");
    Run(c.call);
    mover_->value = c.value;
    for (int i = 0; i < 100 && Called("c") == 0; ++i) {
      RunFrames(1);
      ASSERT_TRUE(std::isfinite(Icon().x) && std::isfinite(Icon().y) && std::isfinite(Icon().z));
      EXPECT_NEAR(Icon().z, 0, 1e-3);
      EXPECT_NEAR(Icon().y, 0, 1e-3);  // none of them leaves the line
    }
    EXPECT_EQ(Called("c"), 1);
    EXPECT_NEAR(Icon().x, c.expected.x, 16);
    EXPECT_NEAR(Icon().y, c.expected.y, 16);
    if (!std::isnan(c.rotation)) {
      EXPECT_NEAR(icon_->displayObject().rotation(), c.rotation, 1e-3);
    }
  }
}

TEST_F(UpdateMoveTest, UnknownStyleStandsStill) {
  Run("mover:StartMove(icon, counter, {x=0, y=0, z=0}, 300, 7, arrive('a'))");
  RunFrames(10);
  EXPECT_EQ(Icon(), glm::vec3(0));
  EXPECT_TRUE(mover_->start);
  EXPECT_EQ(Called("a"), 0);
}

// The flight ends at once, hiding the icon and calling once, when the target is hidden
// or gone; when the icon itself is gone it ends with the call and nothing to hide.
TEST_F(UpdateMoveTest, LostOrHiddenTargetOrLostIconEndsTheFlightWithOneCall) {
  Run("mover:StartMove(icon, counter, {x=0, y=0, z=0}, 300, 1, arrive('hidden'))");
  RunFrames(2);
  counter_->SetVisible(false);
  RunFrames(1);
  EXPECT_EQ(Called("hidden"), 1);
  EXPECT_FALSE(icon_->visible());
  EXPECT_NEAR(Icon().x, 20, 1e-3);
  RunFrames(3);
  EXPECT_EQ(Called("hidden"), 1);

  auto other = std::make_shared<UIObject>(ObjectKind::Text, "other");
  Global("other", other);
  Run("mover:StartMove(icon, other, {x=0, y=0, z=0}, 300, 1, arrive('gone')) other = nil");
  other.reset();
  Run("collectgarbage('collect')");
  RunFrames(1);
  EXPECT_EQ(Called("gone"), 1);

  Run("mover:StartMove(icon, counter, {x=0, y=0, z=0}, 300, 1, arrive('self'))");
  counter_->SetVisible(true);
  RunFrames(1);
  screen_->RemoveChild(icon_.get());
  icon_.reset();
  Run("icon = nil collectgarbage('collect')");
  RunFrames(1);
  EXPECT_EQ(Called("self"), 1);
  EXPECT_FALSE(mover_->start);
  RunFrames(2);
  EXPECT_EQ(Called("self"), 1);
  EXPECT_EQ(Alive(), 0);
}

// StopMove, a second StartMove and destroying the component each release the pending
// function without calling it.
TEST_F(UpdateMoveTest, PendingFunctionIsReleasedUncalledByStopRestartAndDestroy) {
  Run("mover:StartMove(icon, counter, {x=0, y=0, z=0}, 300, 1, arrive('stopped'))");
  RunFrames(1);
  Run("mover:StopMove()");
  EXPECT_EQ(Alive(), 0);
  RunFrames(40);
  EXPECT_NEAR(Icon().x, 10, 1e-3);

  Run("mover:StartMove(icon, counter, {x=0, y=0, z=0}, 300, 1, arrive('first'))");
  Run("mover:StartMove(icon, counter, {x=0, y=0, z=0}, 300, 1, arrive('second'))");
  EXPECT_EQ(Alive(), 1);
  RunFrames(40);
  EXPECT_EQ(Called("first"), 0);
  EXPECT_EQ(Called("second"), 1);
  EXPECT_EQ(Alive(), 0);

  icon_->SetXY(0, 0);
  Run("mover:StartMove(icon, counter, {x=0, y=0, z=0}, 300, 1, arrive('destroyed'))");
  EXPECT_EQ(Alive(), 1);
  engine::Destroy(mover_);
  RunFrames(1);
  EXPECT_EQ(Alive(), 0);
  EXPECT_EQ(Called("destroyed"), 0);
  EXPECT_EQ(Called("stopped"), 0);
}

// The arrival function may start the next flight; that flight runs.
TEST_F(UpdateMoveTest, ArrivalFunctionCanStartTheNextFlight) {
  Run(R"(
    mover:StartMove(icon, counter, {x=0, y=0, z=0}, 30000, 1, function()
      icon.visible = true
      mover:StartMove(icon, counter, {x=0, y=100, z=0}, 30000, 1, arrive('next'))
    end))");
  RunFrames(2);
  EXPECT_TRUE(mover_->start);
  RunFrames(2);
  EXPECT_EQ(Called("next"), 1);
  EXPECT_NEAR(Icon().y, 100, 1e-3);
  EXPECT_EQ(Alive(), 0);
}

TEST_F(UpdateMoveTest, NilIconIsAScriptError) {
  EXPECT_FALSE(Eval<bool>("pcall(mover.StartMove, mover, nil, counter, {x=0, y=0, z=0}, 300, 1)"));
  EXPECT_EQ(Eval<std::string>("select(2, pcall(mover.StartMove, mover, nil, counter, {}, 300, 1))"),
            "UpdateMove.StartMove: mySelf is nil");
  EXPECT_FALSE(mover_->start);
}

}  // namespace

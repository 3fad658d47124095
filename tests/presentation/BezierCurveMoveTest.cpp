// BezierCurveMove from Lua on the host's fixed clock (1/30 s a frame): the curve
// formulas, a path of 21 points walked one point a frame once the game has run 2
// seconds, the slower start before that, appended paths, the arrival function called
// once and released, and the ends of a flight.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "binding/Binding.h"
#include "engine/frame/Time.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/UIObject.h"
#include "presentation/BezierCurveMove.h"
#include "support/HostFixture.h"

namespace {

using engine::ui::ObjectKind;
using engine::ui::UIObject;

const std::string kMain = testsupport::kReleaseWatchLua + R"(
function xyz(v) return string.format('%.4g,%.4g,%.4g', v.x, v.y, v.z) end
function Main() end
)";

class BezierCurveMoveTest : public testsupport::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    WriteScript("Main.lua", kMain);
    // The boot takes as many frames as the machine needs; the game clock stands still
    // meanwhile, so the flights start near game start on every machine.
    engine::Time::SetTimeScale(0);
    Boot(1);
    engine::Time::SetTimeScale(1);
    ASSERT_NE(L(), nullptr);
    screen_ = std::make_shared<UIObject>(ObjectKind::Component, "screen");
    coin_ = std::make_shared<UIObject>(ObjectKind::Image, "coin");
    screen_->AddChild(coin_);
    engine::ui::UIRoot::AddChild(screen_);
    Global("screen", screen_);
    Global("coin", coin_);
    Run("mover = screen:AddGameObjComponent(BezierCurveMove)");
    mover_ = screen_->displayObject().gameObject()->GetComponent<BezierCurveMove>();
    ASSERT_NE(mover_, nullptr);
  }
  void Global(const char* name, const std::shared_ptr<UIObject>& o) {
    binding::Push(L(), o);
    lua_setglobal(L(), name);
  }
  // Runs frames until the game has run `seconds`.
  void RunUntil(double seconds) {
    while (engine::Time::time() < seconds) RunFrames(1);
  }
  int Called(const std::string& name) { return Eval<int>("called('" + name + "')"); }
  int Alive() { return Eval<int>("alive()"); }
  glm::vec3 Coin() const { return coin_->displayObject().position(); }

  std::shared_ptr<UIObject> screen_, coin_;
  std::shared_ptr<BezierCurveMove> mover_;
};

// With three control points (what StartMove makes) formula is the quadratic curve and
// cubicBezier has no fourth point: zero. Range 0 puts the middle point on the midpoint.
TEST_F(BezierCurveMoveTest, FormulasFollowTheControlPoints) {
  coin_->SetXY(0, 100);
  Run("mover:StartMove(coin, {x=200, y=300, z=0}, 0.5, 0, nil)");
  struct Case {
    const char* call;
    const char* expected;
  } cases[] = {
      {"mover:lineBezier(0)", "0,100,0"},      {"mover:lineBezier(1)", "100,200,0"},
      {"mover:quardaticBezier(0.5)", "100,200,0"}, {"mover:quardaticBezier(1)", "200,300,0"},
      {"mover:formula(0.25)", "50,150,0"},     {"mover:cubicBezier(0.5)", "0,0,0"},
      {"mover:cubicBezier(1)", "0,0,0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval<std::string>(std::string("xyz(") + c.call + ")"), c.expected) << c.call;
  // Four points make formula the cubic curve; fewer than three make it zero.
  mover_->points = {{0, 0, 0}, {0, 30, 0}, {30, 30, 0}, {30, 0, 0}};
  EXPECT_EQ(Eval<std::string>("xyz(mover:formula(0.5))"), "15,22.5,0");
  EXPECT_EQ(Eval<std::string>("xyz(mover:cubicBezier(0.5))"), "15,22.5,0");
  mover_->points.resize(2);
  EXPECT_EQ(Eval<std::string>("xyz(mover:formula(0.5))"), "0,0,0");
  EXPECT_EQ(Eval<std::string>("xyz(mover:quardaticBezier(0.5))"), "0,0,0");
  EXPECT_EQ(Eval<std::string>("xyz(mover:lineBezier(0.5))"), "0,15,0");
}

// After 2 seconds of game time (moveSpeed 0.5) each frame lands on the next of the 21
// path points: the midpoint at frame 11, the end and the one call at frame 21.
TEST_F(BezierCurveMoveTest, LateFlightWalksOnePathPointAFrame) {
  RunUntil(2.0);
  Run("mover:StartMove(coin, {x=200, y=100, z=0}, 0.5, 0, arrive('a'))");
  EXPECT_EQ(mover_->pathPosList.size(), 20u);
  RunFrames(1);
  EXPECT_EQ(Coin(), glm::vec3(0));
  RunFrames(10);
  EXPECT_NEAR(Coin().x, 100, 1e-3);
  EXPECT_NEAR(Coin().y, 50, 1e-3);
  RunFrames(9);
  EXPECT_EQ(Called("a"), 0);
  RunFrames(1);
  EXPECT_NEAR(Coin().x, 200, 1e-3);
  EXPECT_NEAR(Coin().y, 100, 1e-3);
  EXPECT_EQ(Called("a"), 1);
  EXPECT_FALSE(mover_->start);
  RunFrames(5);
  EXPECT_EQ(Called("a"), 1);
  EXPECT_EQ(Alive(), 0);
}

// Early in the game the fraction (game time x moveSpeed) is small: the coin only creeps
// towards the second point and the path takes longer than 21 frames.
TEST_F(BezierCurveMoveTest, EarlyFlightCreepsBecauseTheFractionCountsFromGameStart) {
  ASSERT_LT(engine::Time::time(), 0.5);
  Run("mover:StartMove(coin, {x=200, y=0, z=0}, 0.5, 0, arrive('a'))");
  RunFrames(2);
  EXPECT_GT(Coin().x, 0);
  EXPECT_LT(Coin().x, 10 * 0.5);
  RunFrames(19);
  EXPECT_EQ(Called("a"), 0);
  RunFrames(120);
  EXPECT_EQ(Called("a"), 1);
  EXPECT_NEAR(Coin().x, 200, 0.05);
}

// A second start before the first ended appends its 21 points after the 15 left; the
// first function is released uncalled, the second called once after all 36.
TEST_F(BezierCurveMoveTest, SecondStartAppendsItsPathAndReleasesTheFirstFunction) {
  RunUntil(2.0);
  Run("mover:StartMove(coin, {x=200, y=0, z=0}, 0.5, 0, arrive('first'))");
  RunFrames(5);
  EXPECT_NEAR(Coin().x, 40, 1e-3);
  Run("mover:StartMove(coin, {x=40, y=200, z=0}, 0.5, 0, arrive('second'))");
  EXPECT_EQ(Alive(), 1);
  EXPECT_EQ(mover_->pathPosList.size(), 35u);
  RunFrames(15);
  EXPECT_NEAR(Coin().x, 200, 1e-3);  // the end of the first path
  RunFrames(20);
  EXPECT_EQ(Called("second"), 0);
  RunFrames(1);
  EXPECT_NEAR(Coin().x, 40, 1e-3);
  EXPECT_NEAR(Coin().y, 200, 1e-3);
  EXPECT_EQ(Called("first"), 0);
  EXPECT_EQ(Called("second"), 1);
  EXPECT_EQ(Alive(), 0);
}

// A lost coin ends the flight with the one call and drops the rest of its path;
// destroying the component releases a pending function uncalled.
TEST_F(BezierCurveMoveTest, LostCoinEndsTheFlightAndDestroyReleasesTheFunction) {
  RunUntil(2.0);
  Run("mover:StartMove(coin, {x=200, y=0, z=0}, 0.5, 0, arrive('lost'))");
  RunFrames(3);
  screen_->RemoveChild(coin_.get());
  coin_.reset();
  Run("coin = nil collectgarbage('collect') collectgarbage('collect')");
  RunFrames(1);
  EXPECT_EQ(Called("lost"), 1);
  EXPECT_FALSE(mover_->start);
  EXPECT_TRUE(mover_->pathPosList.empty());
  RunFrames(3);
  EXPECT_EQ(Called("lost"), 1);

  auto other = std::make_shared<UIObject>(ObjectKind::Image, "other");
  screen_->AddChild(other);
  Global("other", other);
  Run("mover:StartMove(other, {x=200, y=0, z=0}, 0.5, 0, arrive('destroyed'))");
  EXPECT_EQ(Alive(), 1);
  engine::Destroy(mover_);
  RunFrames(1);
  EXPECT_EQ(Alive(), 0);
  EXPECT_EQ(Called("destroyed"), 0);
}

// A random middle point stays within the range of the midpoint in x and in y.
TEST_F(BezierCurveMoveTest, RangeShiftsTheMiddlePointWithinItsBounds) {
  for (int i = 0; i < 50; ++i) {
    Run("mover:StartMove(coin, {x=100, y=100, z=0}, 0.5, 3, nil)");
    ASSERT_EQ(mover_->points.size(), 3u);
    const glm::vec3 middle = mover_->points[1];
    EXPECT_GE(middle.x, 47);
    EXPECT_LE(middle.x, 52);
    EXPECT_GE(middle.y, 47);
    EXPECT_LE(middle.y, 52);
    EXPECT_EQ(middle.x, std::floor(middle.x));
  }
}

}  // namespace

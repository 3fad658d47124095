// Raw input axes, touches and their phases across frames, the event messenger's float
// payload.
#include <cmath>
#include <limits>

#include "EngineTestSupport.h"
#include "engine/frame/EventMessenger.h"
#include "engine/frame/Input.h"

using namespace engine;

namespace {

class InputAxesTouchesTest : public enginetest::EngineTest {};

// An axis keeps its injected value across frames, unlike a touch phase. Values are clamped to the
// range -1 to 1, so -3 reads back as -1 while 0.5 passes unchanged.
TEST_F(InputAxesTouchesTest, RawAxesHoldTheirValueClampedUntilTheNext) {
  EXPECT_EQ(Input::GetAxisRaw("Vertical"), 0.0f);
  Input::InjectAxis("Vertical", 0.5f);
  Input::InjectAxis("Horizontal", -3.0f);
  eng().RunFrames(3);
  EXPECT_EQ(Input::GetAxisRaw("Vertical"), 0.5f);
  EXPECT_EQ(Input::GetAxisRaw("Horizontal"), -1.0f);
  // NaN compares false with both bounds, so an ordinary clamp could let it through; it has to read
  // as 0 instead.
  Input::InjectAxis("Vertical", std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(Input::GetAxisRaw("Vertical"), 0.0f);
  Engine::Reset();
  EXPECT_EQ(Input::GetAxisRaw("Horizontal"), 0.0f);
}

TEST_F(InputAxesTouchesTest, TouchPhasesFollowTheFrames) {
  // GetTouch takes a position in the current list, not a finger id. Finger 3 sits at index 0 and
  // finger 7 at index 1 until finger 3 is gone, then 7 moves down to index 0.
  auto phaseOf = [](int index) { return Input::GetTouch(index).phase; };
  EXPECT_TRUE(Input::InjectTouch(3, TouchPhase::Began, 10, 20));
  EXPECT_FALSE(Input::InjectTouch(4, TouchPhase::Moved, 1, 1)) << "a finger that has not begun";
  ASSERT_EQ(Input::touchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).fingerId, 3);
  EXPECT_EQ(phaseOf(0), TouchPhase::Began);
  // A move in the frame it began keeps Began (with the new position) for that frame.
  Input::InjectTouch(3, TouchPhase::Moved, 12, 22);
  EXPECT_EQ(phaseOf(0), TouchPhase::Began);
  EXPECT_EQ(Input::GetTouch(0).x, 12.0f);
  eng().RunFrames(1);
  EXPECT_EQ(phaseOf(0), TouchPhase::Stationary);
  Input::InjectTouch(7, TouchPhase::Began, 0, 0);
  Input::InjectTouch(3, TouchPhase::Moved, 30, 40);
  ASSERT_EQ(Input::touchCount(), 2);
  EXPECT_EQ(phaseOf(0), TouchPhase::Moved);
  EXPECT_EQ(Input::GetTouch(1).fingerId, 7);
  eng().RunFrames(1);
  // An ended touch stays in the list, with its last position, for the rest of this frame; the next
  // frame drops it.
  Input::InjectTouch(3, TouchPhase::Ended, 31, 41);
  EXPECT_EQ(phaseOf(0), TouchPhase::Ended);
  EXPECT_EQ(Input::GetTouch(0).y, 41.0f);
  eng().RunFrames(1);
  ASSERT_EQ(Input::touchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).fingerId, 7);
  EXPECT_EQ(Input::GetTouch(5).fingerId, 0) << "out of range: a default touch";
  Input::InjectTouch(7, TouchPhase::Canceled, 0, 0);
  eng().RunFrames(1);
  EXPECT_EQ(Input::touchCount(), 0);
}

TEST_F(InputAxesTouchesTest, MessengerFloatPayloadReachesOnlyFloatListeners) {
  std::vector<std::string> heard;
  EventMessenger::AddListener("E_JoystickMove", [&](float angle) { heard.push_back("move " + std::to_string(angle)); });
  EventMessenger::AddListener("E_JoystickMove", [&] { heard.push_back("plain"); });
  auto end = EventMessenger::AddListener("E_JoystickEnd", [&] { heard.push_back("end"); });
  // Broadcast returns how many listeners ran, not how many are registered: two listen here, but
  // the one without a parameter is passed over with a warning.
  EXPECT_EQ(EventMessenger::Broadcast("E_JoystickMove", 90.5f), 1);
  EXPECT_TRUE(Log::Contains(LogLevel::Warning, "A listener of event E_JoystickMove takes no data, the broadcast sends a float"));
  // Without a payload the match is reversed: only the plain listener runs, so "move" is heard once
  // in total.
  EXPECT_EQ(EventMessenger::Broadcast("E_JoystickMove"), 1);
  EXPECT_EQ(EventMessenger::Broadcast("E_JoystickEnd"), 1);
  EventMessenger::RemoveListener(end);
  EXPECT_EQ(EventMessenger::Broadcast("E_JoystickEnd"), 0);
  EXPECT_EQ(heard, (std::vector<std::string>{"move 90.500000", "plain", "end"}));
}

}  // namespace

// The animator's layer 0: states by full name, normalised time, bool and trigger
// transitions, exit times, clip events through send-message, controller swap; the
// controller reader's refusals.
#include <stdexcept>

#include "EngineTestSupport.h"
#include "engine/scene/Animator.h"
#include "engine/scene/AnimatorController.h"

using namespace engine;

namespace {

// The controller that most of these tests play. Idle is listed second but named as the default, so
// starting there shows that "defaultState" is followed rather than the order. Event times are
// fractions of the state's length: OnStep(2) at 0.5 falls 0.25 s into the 0.5 s Run. Jump can be
// entered from anywhere by its trigger and is left only by its exit time.
constexpr const char* kHero = R"({
  "parameters": [{"name": "bRun", "type": "bool"}, {"name": "jump", "type": "trigger"},
                 {"name": "speed", "type": "float", "default": 2.5}],
  "defaultState": "Idle",
  "states": [
    {"name": "Run", "length": 0.5, "events": [{"time": 0.0, "function": "OnStep", "int": 1},
                                              {"time": 0.5, "function": "OnStep", "int": 2}]},
    {"name": "Idle", "length": 2},
    {"name": "Jump", "length": 1, "loop": false, "events": [{"time": 0.25, "function": "OnTakeOff", "int": 7}]}
  ],
  "transitions": [
    {"from": "Idle", "to": "Run", "conditions": [{"parameter": "bRun", "value": true}]},
    {"from": "Run", "to": "Idle", "conditions": [{"parameter": "bRun", "value": false}]},
    {"from": "Any State", "to": "Jump", "conditions": [{"parameter": "jump"}]},
    {"from": "Jump", "to": "Idle", "exitTime": 1.0}
  ]
})";

// Gives each test one animator playing kHero and a listener on the same object. The listener
// writes each clip event into heard as "function(int)", so one comparison checks which events
// came, in what order and with what argument.
class AnimatorTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    go = GameObject::Create("model");
    animator = go->AddComponent<Animator>();
    // Clip events arrive as messages on the animator's object.
    auto listener = go->AddComponent<enginetest::Recorder>("model");
    for (const char* m : {"OnStep", "OnTakeOff"})
      listener->RegisterMessageHandler(m, [this, m](const std::string& arg) { heard.push_back(std::string(m) + "(" + arg + ")"); });
    animator->SetController(AnimatorController::Parse(kHero));
  }
  // The full name, layer included, such as "Base Layer.Idle"; empty when no controller is set.
  std::string State() const { return animator->GetCurrentAnimatorStateInfo(0).fullPath; }
  float Time() const { return animator->GetCurrentAnimatorStateInfo(0).normalizedTime; }
  std::shared_ptr<GameObject> go;
  std::shared_ptr<Animator> animator;
  std::vector<std::string> heard;
};

TEST_F(AnimatorTest, StartsInTheDefaultStateWithTheControllersParameters) {
  EXPECT_TRUE(animator->isInitialized());
  EXPECT_EQ(State(), "Base Layer.Idle");
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Idle"));
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Base Layer.Idle"));
  EXPECT_FALSE(animator->GetCurrentAnimatorStateInfo(0).IsName("Base Layer.Run"));
  // 2.5 has an exact float form, so plain equality is enough here.
  EXPECT_EQ(animator->GetFloat("speed"), 2.5f);
  EXPECT_FALSE(animator->GetBool("bRun"));
  // kHero has one layer, number 0. Asking for another gives an empty state info and a warning
  // instead of a failure.
  EXPECT_EQ(animator->GetCurrentAnimatorStateInfo(1).fullPath, "");
  EXPECT_TRUE(Log::Contains(LogLevel::Warning, "there is no layer 1"));
}

TEST_F(AnimatorTest, NormalisedTimeCountsLengthsOfEngineTime) {
  eng().SetFakeDeltaTime(0.1);
  eng().RunFrames(5);
  EXPECT_NEAR(Time(), 0.25f, 1e-5f);  // 0.5 s of a 2 s state
  // The speed multiplies elapsed time: five more frames are 0.5 s, played as 1 s, which is half of
  // the 2 s state, so 0.25 becomes 0.75.
  animator->speed = 2;
  eng().RunFrames(5);
  EXPECT_NEAR(Time(), 0.75f, 1e-5f);
  // Ten frames at double speed play 2 s, one whole pass, which takes 0.75 to 1.75.
  eng().RunFrames(10);
  EXPECT_NEAR(Time(), 1.75f, 1e-5f) << "a looping state's time goes on past 1";
}

TEST_F(AnimatorTest, BoolTransitionsGoBothWays) {
  animator->SetBool("bRun", true);
  animator->Advance(0.01f);
  EXPECT_EQ(State(), "Base Layer.Run");
  // Exactly zero: the 0.01 s of the step that took the transition is not carried over into Run.
  EXPECT_EQ(Time(), 0.0f) << "a transition enters its state at time 0";
  // Run's only transition of its own needs bRun to be false, so with the bool still set time just
  // moves on.
  animator->Advance(0.1f);
  EXPECT_EQ(State(), "Base Layer.Run");
  animator->SetBool("bRun", false);
  animator->Advance(0.01f);
  EXPECT_EQ(State(), "Base Layer.Idle");
}

TEST_F(AnimatorTest, TriggerFromAnyStateIsConsumedAndExitTimeEndsTheJump) {
  animator->SetTrigger("jump");
  animator->Advance(0.01f);
  EXPECT_EQ(State(), "Base Layer.Jump");
  // GetBool reads triggers too, which is how a test can see that one has been used up.
  EXPECT_FALSE(animator->GetBool("jump")) << "taking the transition resets the trigger";
  // Half of the 1 s Jump, counted from 0 at entry, is still short of the exit time of 1.0.
  animator->Advance(0.5f);
  EXPECT_EQ(State(), "Base Layer.Jump");
  EXPECT_NEAR(Time(), 0.5f, 1e-6f);
  // The two halves add up to exactly 1.0, so an exit time is met when it is reached, not only when
  // it is passed.
  animator->Advance(0.5f);
  EXPECT_EQ(State(), "Base Layer.Idle");
}

TEST_F(AnimatorTest, ClipEventsCallTheirFunctionWithTheirIntOncePerPass) {
  // Without it the transition from Run to Idle, whose condition is bRun being false, would end the
  // state under test.
  animator->SetBool("bRun", true);  // keeps it running
  animator->Play("Base Layer.Run");
  animator->Advance(0.1f);  // 0 -> 0.2: the event at 0 is passed on entry
  EXPECT_EQ(heard, (std::vector<std::string>{"OnStep(1)"}));
  animator->Advance(0.1f);  // 0.2 -> 0.4
  animator->Advance(0.1f);  // 0.4 -> 0.6
  animator->Advance(0.3f);  // 0.6 -> 1.2: the next loop's event at 0
  // The last step covers 0.6 of a pass and crosses 1.0, where the event at 0 comes round again;
  // the one at 0.5 would next be due at 1.5, so it is heard once.
  EXPECT_EQ(heard, (std::vector<std::string>{"OnStep(1)", "OnStep(2)", "OnStep(1)"}));
  heard.clear();
  animator->Play("Jump");
  // 0 -> 0.3 passes the event at 0.25. The next step goes from 0.3 to 0.9, which passes no further
  // event and stays short of the exit time.
  animator->Advance(0.3f);
  animator->Advance(0.6f);  // a state that does not loop: its events in the first pass only
  EXPECT_EQ(heard, (std::vector<std::string>{"OnTakeOff(7)"}));
}

TEST_F(AnimatorTest, AnEventWithoutReceiverWarnsAndPlayOfAnUnknownStateChangesNothing) {
  // This object has an animator but no Recorder, so no handler exists for the OnStep event.
  auto other = GameObject::Create("other")->AddComponent<Animator>();
  other->SetController(AnimatorController::Parse(kHero));
  other->SetBool("bRun", true);
  other->Play("Run");
  // A small step is enough: the event at time 0 is passed as soon as the state starts to advance.
  other->Advance(0.01f);
  EXPECT_TRUE(Log::Contains(LogLevel::Warning, "AnimationEvent 'OnStep' on state Run has no receiver"));
  other->Play("Fly");
  EXPECT_EQ(other->GetCurrentAnimatorStateInfo(0).shortName, "Run");
  EXPECT_TRUE(Log::Contains(LogLevel::Warning, "there is no state Fly"));
}

TEST_F(AnimatorTest, ControllerSwapStartsOverWithTheNewParameters) {
  animator->SetBool("bRun", true);
  animator->Advance(0.01f);
  // Leaves out "defaultState" and the lengths: the first state listed is then the start, and the
  // lengths take their default. "layer" replaces "Base Layer" in the full names.
  animator->SetController(AnimatorController::Parse(R"({
    "layer": "Upper", "parameters": [{"name": "bFly", "type": "bool", "default": true}],
    "states": [{"name": "Hover"}, {"name": "Fly"}],
    "transitions": [{"from": "Hover", "to": "Fly", "conditions": [{"parameter": "bFly", "value": true}]}]})"));
  // Still Hover although bFly is true from the start: setting a controller enters the start state,
  // and the transition waits for the next Advance.
  EXPECT_EQ(State(), "Upper.Hover");
  // The new parameters replace the old ones instead of being added to them, so bRun is gone and
  // reads as false although it was true before the swap.
  EXPECT_EQ(animator->parameterCount(), 1);
  EXPECT_FALSE(animator->GetBool("bRun"));
  animator->Advance(0.01f);
  EXPECT_EQ(State(), "Upper.Fly");
  // A null controller is allowed and takes the animator back to uninitialised, with an empty state
  // name; advancing it must then do nothing.
  animator->SetController(nullptr);
  EXPECT_FALSE(animator->isInitialized());
  EXPECT_EQ(State(), "");
  animator->Advance(1);  // nothing to play
}

TEST_F(AnimatorTest, AnEventThatDestroysTheAnimatorEndsTheAdvance) {
  // Registering a name again replaces the fixture's handler, which is why heard ends up with
  // "step" and no "OnStep(1)".
  go->GetComponent<enginetest::Recorder>()->RegisterMessageHandler("OnStep", [this](const std::string&) {
    heard.push_back("step");
    // Runs in the middle of Advance. The fixture's pointer keeps the object in memory, so the test
    // is about Advance noticing the destruction after a message and sending no further events.
    Destroy(animator);
  });
  animator->Play("Run");
  // 0.3 s is 0.6 of Run's 0.5 s length, which covers the events at 0 and at 0.5.
  animator->Advance(0.3f);  // passes both events; the first destroys the animator
  EXPECT_EQ(heard, (std::vector<std::string>{"step"}));
}

// One refused controller: the name becomes part of the test's name, so it must be unique and made
// of letters and digits; error is a fragment that the reported text has to contain.
struct BadController {
  const char* name;
  const char* json;
  const char* error;
};

class ControllerRefusal : public ::testing::TestWithParam<BadController> {};

TEST_P(ControllerRefusal, NamesTheOffendingEntry) {
  std::string error;
  // A refusal is a null result with the reason in error. Only a fragment is compared, so the text
  // around it may change without breaking the cases.
  EXPECT_EQ(AnimatorController::TryParse(GetParam().json, &error), nullptr);
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

// The expected texts carry the path to the faulty entry, counted from 0. For a duplicate it is the
// later entry that is named: with two states "A" the error is at states[1].
INSTANTIATE_TEST_SUITE_P(
    Cases, ControllerRefusal,
    ::testing::Values(
        BadController{"notJson", "{", "not valid JSON"},
        BadController{"notObject", "[]", "controller: must be an object"},
        BadController{"noStates", R"({"states": []})", "at least one state"},
        BadController{"unknownKey", R"({"states": [{"name": "A"}], "layers": []})", "unknown key \"layers\""},
        BadController{"duplicateState", R"({"states": [{"name": "A"}, {"name": "A"}]})", "states[1]: a second state \"A\""},
        BadController{"zeroLength", R"({"states": [{"name": "A", "length": 0}]})", "states[0]: \"length\" must be above zero"},
        BadController{"unknownDefault", R"({"states": [{"name": "A"}], "defaultState": "B"})", "there is no state \"B\""},
        BadController{"transitionToUnknown",
                      R"({"states": [{"name": "A"}], "transitions": [{"from": "A", "to": "Run", "exitTime": 1}]})",
                      "transitions[0]: \"to\": there is no state \"Run\""},
        BadController{"transitionFromUnknown",
                      R"({"states": [{"name": "A"}], "transitions": [{"from": "X", "to": "A", "exitTime": 1}]})",
                      "transitions[0]: \"from\": there is no state \"X\""},
        BadController{"transitionWithoutCondition",
                      R"({"states": [{"name": "A"}, {"name": "B"}], "transitions": [{"from": "A", "to": "B"}]})",
                      "needs a condition or an exit time"},
        BadController{"conditionOnUnknownParameter",
                      R"({"states": [{"name": "A"}, {"name": "B"}], "transitions": [{"from": "A", "to": "B",
                          "conditions": [{"parameter": "bRun", "value": true}]}]})",
                      "transitions[0].conditions[0]: there is no parameter \"bRun\""},
        BadController{"conditionOnFloat",
                      R"({"parameters": [{"name": "s", "type": "float"}], "states": [{"name": "A"}, {"name": "B"}],
                          "transitions": [{"from": "A", "to": "B", "conditions": [{"parameter": "s"}]}]})",
                      "is not a bool or a trigger"},
        BadController{"badParameterType", R"({"parameters": [{"name": "s", "type": "string"}], "states": [{"name": "A"}]})",
                      "parameters[0]: \"type\" must be float, int, bool or trigger"},
        BadController{"duplicateParameter",
                      R"({"parameters": [{"name": "s", "type": "bool"}, {"name": "s", "type": "int"}], "states": [{"name": "A"}]})",
                      "parameters[1]: a second parameter \"s\""},
        BadController{"eventTimeOutOfRange",
                      R"({"states": [{"name": "A", "events": [{"time": 1.5, "function": "F"}]}]})",
                      "states[0].events[0]: \"time\" must be a number from 0 to 1"},
        BadController{"eventWithoutFunction", R"({"states": [{"name": "A", "events": [{"time": 0.5}]}]})",
                      "states[0].events[0]: \"function\" is missing"},
        BadController{"anyStateWithExitTime",
                      R"({"states": [{"name": "A"}], "transitions": [{"from": "Any State", "to": "A", "exitTime": 1}]})",
                      "cannot have an exit time"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

#include "engine/assets/Assets.h"

namespace {

// A controller in a bundle is read when it is loaded: a hand-made bad one is no asset,
// with the reason (the bundle logs it), and nothing else is hurt.
TEST(AnimatorControllerAsset, BundleAssetsOfKindAnimatorAreControllers) {
  std::string error;
  auto good = engine::MakeAsset("Hero", "animator", R"({"states":[{"name":"Idle"}]})", &error);
  // MakeAsset picks the type from the kind text, so the cast is what proves that "animator" gave a
  // controller.
  ASSERT_NE(std::dynamic_pointer_cast<engine::AnimatorController>(good), nullptr);
  EXPECT_EQ(good->GetName(), "Hero");
  // A negative length gets a different message from a length of 0, which the zeroLength case above
  // expects to be "above zero".
  EXPECT_EQ(engine::MakeAsset("Bad", "animator", R"({"states":[{"name":"Idle", "length": -1}]})", &error), nullptr);
  EXPECT_NE(error.find("states[0]: \"length\" must be a number from 0"), std::string::npos) << error;
}

}  // namespace

// Action configurations as the game and the packer read them: every record's fields
// with their defaults, names or numbers for the state, and a clear refusal naming the
// entry for each malformed source.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/scene/ActionAgent.h"
#include "engine/scene/ObjectTemplate.h"

namespace {

using engine::ActionAgent;
using engine::AniStateType;

// Parses one source holding a fully written action and a nearly bare one, so that reading fields
// and filling defaults are checked together. The values inside a vector and between neighbouring
// fields mostly differ, so a swapped or misplaced field shows up as a wrong number.
TEST(ActionAgentTest, ReadsEveryRecordAndDefaultsWhatIsLeftOut) {
  auto agent = ActionAgent::Parse(R"({"actionList": [
    {"aniClipDesc": "slash", "aniClipPath": "hero/a.anim", "aniStateType": "Attack01", "aniStateName": "Attack01",
     "actionFireDatas": [
       {"subNodeName": "hit",
        "cameraShakeData": {"shakeAmount": [1, 2, 3], "rotationAmount": [4, 5, 6], "distance": 7, "speed": 8, "fireTime": 0.5},
        "effectData": {"fireTime": 0.2, "effectPath": "fx/slash", "effectObj": {"name": "slash"}, "deadTime": 1.5,
                       "bLinkTaget": true, "bHasMoving": true, "offsetPos": [0, 1, -1]},
        "audioData": {"audioClipPath": "sfx/s.ogg", "audioClip": "s", "fireTime": 0.25}},
       {}],
     "cameraZoomData": {"startTime": 1, "stayTime": 2, "endTime": 3, "speed": -4},
     "stopAniData": {"startTime": 0.5, "endTime": 0.75}},
    {"aniStateType": 18}]})");
  // The size checks are fatal because the lines below index into the lists; carrying on with a
  // short list would read past its end.
  ASSERT_EQ(agent->actionList.size(), 2u);
  const auto& a = agent->actionList[0];
  EXPECT_EQ(a.aniClipDesc, "slash");
  EXPECT_EQ(a.aniStateType, AniStateType::Attack01);
  ASSERT_EQ(a.actionFireDatas.size(), 2u);
  const auto& f = a.actionFireDatas[0];
  EXPECT_EQ(f.cameraShakeData.rotationAmount, glm::vec3(4, 5, 6));
  EXPECT_FLOAT_EQ(f.cameraShakeData.speed, 8);
  ASSERT_NE(f.effectData.effectObj, nullptr);
  // The template calls itself "slash", yet the parsed object answers to "fx/slash": the effect
  // path replaces the template's own name.
  EXPECT_EQ(f.effectData.effectObj->GetName(), "fx/slash");
  EXPECT_TRUE(f.effectData.bLinkTaget && f.effectData.bHasMoving);
  EXPECT_EQ(f.effectData.offsetPos, glm::vec3(0, 1, -1));
  EXPECT_EQ(f.audioData.audioClip, "s");
  // Zoom speed is a signed integer, so it is compared exactly and may be negative, while a
  // negative deadTime is refused.
  EXPECT_EQ(a.cameraZoomData.speed, -4);
  EXPECT_FLOAT_EQ(a.stopAniData.endTime, 0.75f);
  // An empty fire record keeps its place in the list instead of being dropped, so the indexes of
  // later records do not shift.
  const auto& empty = a.actionFireDatas[1];
  EXPECT_EQ(empty.effectData.effectObj, nullptr);
  EXPECT_EQ(empty.audioData.fireTime, 0);
  // The state was given as the number 18, the top of the accepted range; the first action gave its
  // state by name.
  EXPECT_EQ(agent->actionList[1].aniStateType, AniStateType::Skill08);
  // A source without an action list is valid and yields no actions, whereas an action without its
  // state is refused.
  EXPECT_TRUE(ActionAgent::Parse("{}")->actionList.empty());
}

struct Bad {
  const char* name;
  // An owning string, because the nesting case builds its 400 brackets at run time.
  std::string json;
  // A fragment expected somewhere in the error text, so a case can pin the full path to the entry
  // or just the reason.
  const char* message;
};

class ActionAgentRefusalTest : public ::testing::TestWithParam<Bad> {};

TEST_P(ActionAgentRefusalTest, IsRefusedNamingTheEntry) {
  try {
    ActionAgent::Parse(GetParam().json);
    // Reached only when parsing succeeds. Only std::invalid_argument is caught below, so an
    // exception of an unrelated type also fails the test.
    FAIL() << "not refused";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

// The name of each case becomes the test's suffix, so it must be unique and limited to letters,
// digits and underscores. States 0 and 19 sit just outside the range 1 to 18. The 200 nested lists
// are also not an object, but the expected message shows that the depth limit of 96 is reported
// first.
INSTANTIATE_TEST_SUITE_P(
    Sources, ActionAgentRefusalTest,
    ::testing::Values(
        Bad{"NotJson", "{\"actionList\": [", "not JSON"},
        Bad{"NotAnObject", "[]", "action agent: must be an object"},
        Bad{"UnknownKey", R"({"actionLists": []})", "unknown key \"actionLists\""},
        Bad{"MisspeltFieldDeepDown", R"({"actionList": [{"aniStateType": 1, "actionFireDatas": [{"audioData": {"firetime": 1}}]}]})",
            "action agent.actionList[0].actionFireDatas[0].audioData: unknown key \"firetime\""},
        Bad{"MissingState", R"({"actionList": [{}]})", "\"aniStateType\" is missing"},
        Bad{"StateZero", R"({"actionList": [{"aniStateType": 0}]})", "must be a state from 1 (Idle) to 18"},
        Bad{"StateNineteen", R"({"actionList": [{"aniStateType": 19}]})", "must be a state from 1 (Idle) to 18"},
        Bad{"UnknownStateName", R"({"actionList": [{"aniStateType": "Walk"}]})", "must be a state"},
        Bad{"NegativeDeadTime",
            R"({"actionList": [{"aniStateType": 1, "actionFireDatas": [{"effectData": {"deadTime": -1}}]}]})",
            "\"deadTime\" must be a finite number of at least 0"},
        Bad{"TextForANumber",
            R"({"actionList": [{"aniStateType": 1, "actionFireDatas": [{"cameraShakeData": {"speed": "fast"}}]}]})",
            "\"speed\" must be a finite number"},
        Bad{"ShortVector",
            R"({"actionList": [{"aniStateType": 1, "actionFireDatas": [{"effectData": {"offsetPos": [0, 1]}}]}]})",
            "\"offsetPos\" must be a list of 3 numbers"},
        Bad{"BadEffectTemplate",
            R"({"actionList": [{"aniStateType": 1, "actionFireDatas": [{"effectData": {"effectObj": {"name": 3}}}]}]})",
            "\"effectObj\" is not an object template"},
        Bad{"BoolAsText", R"({"actionList": [{"aniStateType": 1, "actionFireDatas": [{"effectData": {"bHasMoving": "yes"}}]}]})",
            "\"bHasMoving\" must be true or false"},
        Bad{"ZoomSpeedNotAnInteger", R"({"actionList": [{"aniStateType": 1, "cameraZoomData": {"speed": 1.5}}]})",
            "\"speed\" must be a 32-bit integer"},
        Bad{"ListAsObject", R"({"actionList": {"aniStateType": 1}})", "\"actionList\" must be a list"},
        Bad{"TooDeep", std::string(200, '[') + std::string(200, ']'), "nests deeper than 96 levels"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

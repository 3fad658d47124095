/*
 * Checks that setting a quality level through Util reaches the engine and switches fog, which of
 * the levels tried here is on only at 2. The state is static, so the test resets it at both ends.
 */
#include <gtest/gtest.h>

#include "engine/scene/QualitySettings.h"
#include "util/Util.h"

namespace GameHost {
namespace {

TEST(UtilQuality, LevelTwoTurnsFogOn) {
  engine::QualitySettings::ResetForTests();
  // Starting at level 0 makes the move to 2 a real change.
  engine::QualitySettings::SetQualityLevel(0, false);
  Util::SetQualityLevel(2);
  EXPECT_EQ(engine::QualitySettings::GetQualityLevel(), 2);
  EXPECT_TRUE(engine::QualitySettings::LastChangeAppliedExpensive());
  EXPECT_TRUE(engine::RenderSettings::fog);
  Util::SetQualityLevel(4);
  EXPECT_EQ(engine::QualitySettings::GetQualityLevel(), 4);
  EXPECT_FALSE(engine::RenderSettings::fog);
  // Out of the levels: clamped by the engine, fog off.
  Util::SetQualityLevel(99);
  EXPECT_EQ(engine::QualitySettings::GetQualityLevel(),
            static_cast<int32_t>(engine::QualitySettings::names().size()) - 1);
  // Below the range the level becomes 0, the lowest.
  Util::SetQualityLevel(-3);
  EXPECT_EQ(engine::QualitySettings::GetQualityLevel(), 0);
  EXPECT_FALSE(engine::RenderSettings::fog);
  engine::QualitySettings::ResetForTests();
}

}  // namespace
}  // namespace GameHost

/*
 * Checks that preferences are stored under a key made of application name, user id and name, and
 * that they persist. Each test has its own scratch directory as the persistent data path, set
 * after the engine reset, so stored values do not leak between tests. Some checks read PlayerPrefs
 * directly to see the full key.
 */
#include <gtest/gtest.h>

#include "UtilTestFiles.h"
#include "core/AppConst.h"
#include "engine/platform/Application.h"
#include "engine/Engine.h"
#include "engine/platform/PlayerPrefs.h"
#include "util/Util.h"

namespace GameHost {
namespace {

class UtilPrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Engine::Reset();
    engine::Application::SetPersistentDataPath(dir_.path().string());
  }
  void TearDown() override {
    engine::Engine::Reset();
  }
  testing::ScratchDir dir_;
};

TEST_F(UtilPrefsTest, ValuesLiveUnderTheUserKey) {
  Util::SetInt("level", 7);
  Util::SetFloat("volume", 0.5f, "u1");
  // An empty user id passed explicitly gives the same kind of key as the default here: demo__name.
  Util::SetString("name", "玩家", "");
  EXPECT_TRUE(engine::PlayerPrefs::HasKey("demo__level"));
  EXPECT_TRUE(engine::PlayerPrefs::HasKey("demo_u1_volume"));
  EXPECT_EQ(engine::PlayerPrefs::GetString("demo__name"), "玩家");
  EXPECT_EQ(Util::GetInt("level"), 7);
  EXPECT_EQ(Util::GetInt("level", "u1"), 0);  // another user's key
  EXPECT_FLOAT_EQ(Util::GetFloat("volume", "u1"), 0.5f);
  EXPECT_EQ(Util::GetString("name"), "玩家");
  // The default user follows AppConst.UserId.
  AppConst::UserId = "u1";
  EXPECT_FLOAT_EQ(Util::GetFloat("volume"), 0.5f);
  // level was stored without a user, so with u1 as the default it can be found only by passing the
  // empty id.
  EXPECT_FALSE(Util::HasKey("level"));
  EXPECT_TRUE(Util::HasKey("level", ""));
}

TEST_F(UtilPrefsTest, AbsentKeysAndRemoval) {
  EXPECT_EQ(Util::GetInt("none"), 0);
  EXPECT_FLOAT_EQ(Util::GetFloat("none"), 0.0f);
  EXPECT_EQ(Util::GetString("none"), "");
  EXPECT_FALSE(Util::HasKey("none"));
  Util::SetString("k", "v", "u");
  // Removes demo__k, while the value lives under demo_u_k.
  Util::RemoveData("k");  // another key: nothing happens
  EXPECT_TRUE(Util::HasKey("k", "u"));
  Util::RemoveData("k", "u");
  EXPECT_FALSE(Util::HasKey("k", "u"));
}

TEST_F(UtilPrefsTest, ValuesSurviveAReopen) {
  Util::SetInt("coins", 12345);
  // The next read opens the store again, so the value must have reached the disk by the time of
  // Close.
  engine::PlayerPrefs::Close();  // as after a restart, without an explicit save
  EXPECT_EQ(Util::GetInt("coins"), 12345);
}

}  // namespace
}  // namespace GameHost

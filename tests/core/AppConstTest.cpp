/*
 * Feeds candidate keys through the global settings into AppConst and checks which are taken, which
 * are refused with an exception, and that an unset key reads as empty.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/AppConst.h"
#include "engine/base/Settings.h"

namespace {

using GameHost::AppConst;

class AppConstTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Both hold static state that would otherwise carry over into the next test.
    engine::Settings::Clear();
    AppConst::ResetForTests();
  }
};

const std::string kKey38 = "0123456789abcdefghijklmnopqrstuvwxyzAB";

// A luaDESKey that is set must be a whole key; unset means none, never a built-in one.
TEST_F(AppConstTest, ASetDesKeyMustBe38PrintableAsciiCharacters) {
  const std::string refused = "settings: \"luaDESKey\" must be 38 printable ASCII characters";
  struct Case {
    std::string key;
    std::string error;  // "" when taken
  };
  // The last two keys keep 38 bytes (36 + 2 and 37 + 1), so a length check alone would take them.
  const Case cases[] = {
      {kKey38, ""},
      {kKey38.substr(1), refused},
      {kKey38 + "C", refused},
      {"short", refused},
      {kKey38.substr(0, 36) + "\xC3\xA9", refused},  // 38 bytes, not ASCII
      {kKey38.substr(0, 37) + "\n", refused},
  };
  for (const Case& c : cases) {
    engine::Settings::SetValue("luaDESKey", c.key);
    std::string error;
    try {
      AppConst::ApplyBuildSettings();
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.key;
    if (c.error.empty()) EXPECT_EQ(AppConst::LuaDESKey(), c.key);
    else EXPECT_EQ(error.find(c.key), std::string::npos) << "the key is a secret";
  }
  // The loop ends with a refused key still set, which would make the next call throw.
  engine::Settings::Clear();
  AppConst::ApplyBuildSettings();
  EXPECT_EQ(AppConst::LuaDESKey(), "");
}

}  // namespace

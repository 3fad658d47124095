/*
 * Calls GameHost.TimeUtil from Lua inside a booted host and checks argument conversion, overload
 * choice and error messages. The Lua fields and the C++ statics are the same state, so several
 * tests write through a script and read the atomics directly. That state outlives a test, hence
 * the reset on both sides of each one.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/HostFixture.h"
#include "util/TimeUtil.h"

namespace {

using ::testing::HasSubstr;

class TimeUtilLuaTest : public testsupport::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    GameHost::TimeUtil::ResetForTests();
    WriteScript("Main.lua", "function Main() end");
    Boot();
    // The global T can be set only once Boot() has run; the scripts below use it as shorthand.
    Run("T = GameHost.TimeUtil");
  }
  void TearDown() override {
    GameHost::TimeUtil::ResetForTests();
    HostFixture::TearDown();
  }
  // The message of the error that `call` raises ("" when it raises none).
  std::string ErrorOf(const std::string& call) {
    // pcall returns a success flag and then the message; select(2, ...) drops the flag. On success
    // nothing is left, so `or ''` supplies the empty string.
    return Eval<std::string>("select(2, pcall(function() " + call + " end)) or ''");
  }
};

TEST_F(TimeUtilLuaTest, FieldsAreReadableAndWritable) {
  EXPECT_EQ(Eval<double>("T.EPOCH_MILLISECONDS"), 62135596800000.0);
  Run("T.SetServerZone(8)");
  EXPECT_EQ(Eval<int>("T.ServerZone"), 8);
  EXPECT_EQ(Eval<double>("T.ServerTimeZoneOffset"), 28800000.0);
  EXPECT_EQ(Eval<std::string>("T.GetServerTimeDesc(0, 'yyMMdd HH:mm:ss')"), "700101 08:00:00");
  // One hour west of UTC, so second 0 falls on the evening of 31 December 1969.
  Run("T.ServerTimeZoneOffset = -3600000");
  EXPECT_EQ(GameHost::TimeUtil::ServerTimeZoneOffset.load(), -3600000);
  EXPECT_EQ(Eval<std::string>("T.GetServerTimeDesc(0, 'yyMMdd HH:mm:ss')"), "691231 23:00:00");
  Run("T.LocalTimeZoneOffset = 0; T.lntpDelta = 5; T.lntpTimeOffset = 1000; T.lntpTickOffset = -7; T.startTick = 42");
  EXPECT_EQ(GameHost::TimeUtil::lntpDelta.load(), 5);
  EXPECT_EQ(GameHost::TimeUtil::lntpTimeOffset.load(), 1000);
  EXPECT_EQ(GameHost::TimeUtil::lntpTickOffset.load(), -7);
  EXPECT_EQ(GameHost::TimeUtil::startTick.load(), 42);
  EXPECT_TRUE(Eval<bool>("T.New() ~= nil"));
}

TEST_F(TimeUtilLuaTest, EveryOverloadAnswers) {
  Run("T.LocalTimeZoneOffset = 0");
  EXPECT_EQ(Eval<std::string>("T.GetTimeDesc(1700000000, 'yyyy-MM-dd HH:mm')"), "2023-11-14 22:13");
  EXPECT_EQ(Eval<std::string>("T.GetTimeDesc(1700000000, 3600000, 'HH:mm')"), "23:13");
  // The clock moves, so only the length of the text is checked.
  EXPECT_EQ(Eval<int>("#T.GetTimeDesc('yyyy')"), 4);
  EXPECT_EQ(Eval<int>("#T.GetServerTimeDesc('yyMMdd HH:mm:ss')"), 15);
  // The function called on the spot lets a single expression hold the DateTime in a local and join
  // its fields.
  EXPECT_EQ(Eval<std::string>("(function() local d = T.GetDateTime(1700000000)"
                              " return d.Year..'-'..d.Month..'-'..d.Day..' '..d.Hour..':'..d.Minute..':'..d.Second end)()"),
            "2023-11-14 22:13:20");
  EXPECT_EQ(Eval<int>("T.GetDateTime(0, 86400000).Day"), 2);
  EXPECT_EQ(Eval<int>("T.GetDateTime(0, 0).DayOfWeek"), 4);  // a Thursday
  Run("T.InitTick()");
  EXPECT_LT(Eval<int>("T.GetTick()"), 1000);
  // Starting 500 ms into the second leaves about half a second before GetServerTime() moves on.
  Run("T.SetServerTimeShift(1700000000, 500, 1000, 0)");
  EXPECT_EQ(Eval<int>("T.GetServerTime()"), 1700000000);
  EXPECT_GE(Eval<int>("T.GetServerTick()"), 1000);
  EXPECT_EQ(Eval<int>("T.GetServerZone()"), GameHost::TimeUtil::ServerZone.load());
  // The C++ pair arrives as a table with two entries, seconds at index 1.
  EXPECT_EQ(Eval<int>("#T.GetMsTimeNum2()"), 2);
  EXPECT_NEAR(Eval<double>("T.GetMsTimeNum2()[1]"), Eval<double>("T.GetTime()"), 1.0);
  EXPECT_NEAR(Eval<double>("T.GetMsTime() / 1000"), Eval<double>("T.GetTime()"), 1.0);
}

TEST_F(TimeUtilLuaTest, BadCallsRaiseClearErrors) {
  EXPECT_THAT(ErrorOf("T.GetDateTime(0, -1e18)"), HasSubstr("outside the years 1 to 9999"));
  // 1e30 does not fit 64 bits and fails on conversion, while -1e18 above fits and fails on the
  // calendar's range.
  EXPECT_THAT(ErrorOf("T.GetTimeDesc(0, 1e30, 'yyyy')"), HasSubstr("out of range"));
  EXPECT_THAT(ErrorOf("T.SetServerZone('x')"), HasSubstr("SetServerZone"));
  EXPECT_THAT(ErrorOf("T.GetServerTimeDesc()"), HasSubstr("GetServerTimeDesc"));
  // 3000000000 is above the int32 maximum of 2147483647.
  EXPECT_THAT(ErrorOf("T.SetServerTimeShift(3000000000, 0, 0, 0)"), HasSubstr("out of range for int32"));
  EXPECT_EQ(GameHost::TimeUtil::lntpTimeOffset.load(), 0);  // nothing changed
}

}  // namespace

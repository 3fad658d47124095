/*
 * Tests TimeUtil's clocks, its 32-bit narrowing, its zone offsets and its date patterns. All of
 * TimeUtil's state is static, so the fixture resets it around each test, and tests shift the
 * clocks by writing the offset fields instead of waiting. Comparisons with a running clock allow a
 * small tolerance, because time passes between two readings. The zone offsets measured at start-up
 * need a fresh process: the last test runs this program again under other TZ values, and
 * TimeUtilAtStart does the checking there.
 */
#include "util/TimeUtil.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace GameHost {
namespace {

class TimeUtilTest : public ::testing::Test {
 protected:
  void SetUp() override { TimeUtil::ResetForTests(); }
  void TearDown() override { TimeUtil::ResetForTests(); }
};

TEST_F(TimeUtilTest, EpochIsTheDistanceFromYearOne) {
  // 719162 days from 0001-01-01 to 1970-01-01, times 86400000 ms.
  EXPECT_EQ(TimeUtil::EPOCH_MILLISECONDS.load(), 62135596800000);
}

TEST_F(TimeUtilTest, LocalClockMatchesTheSystemClock) {
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_NEAR(static_cast<double>(TimeUtil::GetMsTime()), static_cast<double>(now), 50.0);
  // The second may turn between the two readings, hence the tolerance of 1.
  EXPECT_NEAR(TimeUtil::GetTime(), now / 1000, 1);
}

TEST_F(TimeUtilTest, TickCountsFromInitTickAndWraps) {
  TimeUtil::InitTick();
  int32_t tick = TimeUtil::GetTick();
  EXPECT_GE(tick, 0);
  EXPECT_LT(tick, 1000);
  // A start point 2^31 ms + 10 s ago: the narrowed count has wrapped to negative values.
  constexpr int64_t kTicksPerMs = 10000;
  // startTick counts units of 100 ns, 10000 to a millisecond. Moving it back makes the elapsed
  // count 2^31 + 10000 ms, which narrows to INT32_MIN + 10000; the bound of 20000 below leaves ten
  // seconds for a slow run.
  TimeUtil::startTick = TimeUtil::startTick.load() - ((int64_t{1} << 31) + 10000) * kTicksPerMs;
  EXPECT_LT(TimeUtil::GetTick(), INT32_MIN + 20000);
  EXPECT_GE(TimeUtil::GetTick(), INT32_MIN);
}

TEST_F(TimeUtilTest, TickBeforeInitTickCountsFromYearOne) {
  int64_t msFromYearOne = TimeUtil::GetMsTime() + TimeUtil::EPOCH_MILLISECONDS.load();
  // Going through uint32_t keeps the low 32 bits of a count far too large for int32_t, the same
  // value the narrowed tick should have.
  EXPECT_NEAR(TimeUtil::GetTick(), static_cast<int32_t>(static_cast<uint32_t>(msFromYearOne)), 1000);
}

// Seconds are narrowed to 32 bits: a shift of 2^32 s leaves them as they were, one of
// 2^31 s turns them negative.
TEST_F(TimeUtilTest, SecondsAreNarrowed) {
  constexpr int64_t k2To32Seconds = (int64_t{1} << 32) * 1000;
  int32_t local = TimeUtil::GetTime();
  TimeUtil::lntpTimeOffset = k2To32Seconds;
  EXPECT_NEAR(TimeUtil::GetServerTime(), local, 1);
  // Half of 2^32 s is 2^31 s: added to a present-day time of about 1.7 billion it passes INT32_MAX
  // and turns negative.
  TimeUtil::lntpTimeOffset = k2To32Seconds / 2;
  EXPECT_LT(TimeUtil::GetServerTime(), 0);
  int64_t ms = TimeUtil::GetMsTime();
  // GetMsTime() subtracts this field, so lowering it moves the local clock forward by 2^32 s. The
  // 64-bit milliseconds show the shift, the 32-bit seconds do not.
  TimeUtil::EPOCH_MILLISECONDS = TimeUtil::EPOCH_MILLISECONDS.load() - k2To32Seconds;
  EXPECT_NEAR(static_cast<double>(TimeUtil::GetMsTime()), static_cast<double>(ms + k2To32Seconds), 1000.0);
  EXPECT_NEAR(TimeUtil::GetTime(), local, 1);
  EXPECT_NEAR(TimeUtil::GetMsTimeNum2().first, local, 1);
}

TEST_F(TimeUtilTest, ServerTimeWithoutShiftIsLocalTime) {
  int32_t local = TimeUtil::GetTime();
  int32_t server = TimeUtil::GetServerTime();
  // The server time is read second, so it can be equal or one later, not earlier.
  EXPECT_TRUE(server == local || server == local + 1);
}

TEST_F(TimeUtilTest, ServerTimeShiftRunsAtTheLocalRate) {
  TimeUtil::SetServerTimeShift(1700000000, 500, 0, 0);
  EXPECT_EQ(TimeUtil::GetServerTime(), 1700000000);
  EXPECT_EQ(TimeUtil::lntpDelta.load(), 0);
  // 500 ms into the second plus 520 ms of sleep makes 1020 ms, just past the next full second.
  std::this_thread::sleep_for(std::chrono::milliseconds(520));
  EXPECT_EQ(TimeUtil::GetServerTime(), 1700000001);
}

TEST_F(TimeUtilTest, ServerTimeShiftAddsTheDelta) {
  TimeUtil::SetServerTimeShift(1700000000, 0, 0, -2000);
  EXPECT_EQ(TimeUtil::lntpDelta.load(), -2000);
  // 1700000000 s less 2000 ms.
  EXPECT_EQ(TimeUtil::GetServerTime(), 1699999998);
}

TEST_F(TimeUtilTest, ServerTickWrapsIn32Bits) {
  TimeUtil::InitTick();
  TimeUtil::SetServerTimeShift(0, 0, INT32_MAX, 0);
  int32_t serverTick = TimeUtil::GetServerTick();
  // INT32_MAX plus a few elapsed milliseconds wraps to the most negative values.
  EXPECT_TRUE(serverTick == INT32_MAX || serverTick < INT32_MIN + 1000) << serverTick;
  // Only the low 32 bits of the offset count.
  TimeUtil::lntpTickOffset = (int64_t{7} << 32) + 1000;
  // 7 * 2^32 vanishes when narrowed, leaving the 1000.
  EXPECT_NEAR(TimeUtil::GetServerTick(), TimeUtil::GetTick() + 1000, 2);
  // The offset itself is formed in 32 bits before widening: INT32_MAX + 1000 wraps.
  TimeUtil::SetServerTimeShift(0, 0, INT32_MAX, 1000);
  // INT32_MAX + 1000 wraps to INT32_MIN + 999, and the milliseconds since InitTick() are taken off
  // that. The range therefore holds while fewer than 1000 ms have passed.
  EXPECT_GE(TimeUtil::lntpTickOffset.load(), INT32_MIN);
  EXPECT_LT(TimeUtil::lntpTickOffset.load(), INT32_MIN + 1000);
}

TEST_F(TimeUtilTest, SplitMsTimeKeepsTheSign) {
  EXPECT_EQ(TimeUtil::SplitMsTime(1700000000123), std::make_pair(1700000000, 123));
  // Division truncates toward zero, so both parts carry the sign and seconds * 1000 + milliseconds
  // gives -1500 again.
  EXPECT_EQ(TimeUtil::SplitMsTime(-1500), std::make_pair(-1, -500));
  auto [sec, ms] = TimeUtil::GetMsTimeNum2();
  EXPECT_NEAR(sec, TimeUtil::GetTime(), 1);
  EXPECT_GE(ms, 0);
  EXPECT_LT(ms, 1000);
}

TEST_F(TimeUtilTest, ServerZoneSetsTheRenderingOffset) {
  TimeUtil::SetServerZone(8);
  EXPECT_EQ(TimeUtil::ServerTimeZoneOffset.load(), 28800000);
  EXPECT_EQ(TimeUtil::GetServerZone(), 8);
  EXPECT_EQ(TimeUtil::GetServerTimeDesc(0, "yyMMdd HH:mm:ss"), "700101 08:00:00");
  // The product is formed in 32 bits: 1000 h wraps.
  TimeUtil::SetServerZone(1000);
  // 1000 * 3600000 is 3600000000, which does not fit int32; less 2^32 it becomes -694967296.
  EXPECT_EQ(TimeUtil::ServerTimeZoneOffset.load(), int64_t{3600000000} - (int64_t{1} << 32));
}

TEST_F(TimeUtilTest, ServerTimeDescAcrossZones) {
  struct Case {
    // Milliseconds to add to UTC, positive to the east.
    int64_t offsetMs;
    const char* expected;
  };
  // 1700000000 is 2023-11-14 22:13:20 UTC.
  const Case cases[] = {
      {0, "231114 22:13:20"},
      {8 * 3600000, "231115 06:13:20"},
      {-5 * 3600000, "231114 17:13:20"},
      {19800000, "231115 03:43:20"},    // +5:30
      {-12600000, "231114 18:43:20"},   // -3:30
      {14 * 3600000, "231115 12:13:20"},
      {-12 * 3600000, "231114 10:13:20"},
  };
  for (const Case& c : cases) {
    // Written directly, because whole hours cannot express zones such as +5:30.
    TimeUtil::ServerTimeZoneOffset = c.offsetMs;
    EXPECT_EQ(TimeUtil::GetServerTimeDesc(1700000000, "yyMMdd HH:mm:ss"), c.expected) << c.offsetMs;
  }
  // The local zone renders GetTimeDesc and is independent of the server's.
  TimeUtil::LocalTimeZoneOffset = 3600000;
  EXPECT_EQ(TimeUtil::GetTimeDesc(1700000000, "HH:mm"), "23:13");
  // An explicit offset replaces the local one: 22:13 less one hour is 21:13. Were the two added,
  // the result would be 22:13.
  EXPECT_EQ(TimeUtil::GetTimeDesc(1700000000, -3600000, "HH:mm"), "21:13");
}

// The overloads without a time read their own clock, and those without an offset their own
// zone: the server's clock and zone for GetServerTimeDesc, the local ones otherwise.
TEST_F(TimeUtilTest, OverloadsPickTheirClockAndZone) {
  // Local and server zones are set apart so that an overload using the wrong one shows a different
  // hour.
  TimeUtil::LocalTimeZoneOffset = 0;
  TimeUtil::SetServerZone(8);
  TimeUtil::SetServerTimeShift(1700000000, 0, 0, 0);
  std::string server = TimeUtil::GetServerTimeDesc("yyMMdd HH:mm:ss");
  EXPECT_TRUE(server == "231115 06:13:20" || server == "231115 06:13:21") << server;
  const char* pattern = "yyyy-MM-dd HH:mm:ss";
  // The overload reads the clock itself, so its text must match the second read just before it or
  // the one just after.
  int32_t before = TimeUtil::GetTime();
  std::string local = TimeUtil::GetTimeDesc(pattern);
  int32_t after = TimeUtil::GetTime();
  EXPECT_TRUE(local == TimeUtil::GetTimeDesc(before, 0, pattern) || local == TimeUtil::GetTimeDesc(after, 0, pattern))
      << local;
  TimeUtil::LocalTimeZoneOffset = 3600000;
  EXPECT_EQ(TimeUtil::GetDateTime(1700000000).hour, 23);
  EXPECT_EQ(TimeUtil::GetTimeDesc(1700000000, "HH"), "23");
}

TEST_F(TimeUtilTest, DateTimeFields) {
  DateTime d = TimeUtil::GetDateTime(951782400, 0);  // 2000-02-29 00:00:00 UTC
  EXPECT_EQ(d.year, 2000);
  EXPECT_EQ(d.month, 2);
  EXPECT_EQ(d.day, 29);
  // Days count from Sunday as 0.
  EXPECT_EQ(d.dayOfWeek, 2);  // Tuesday
  // 31 days of January plus 29.
  EXPECT_EQ(d.dayOfYear, 60);
  // One millisecond before midnight has to borrow through every field, giving 23:59:59.999 on the
  // day before.
  DateTime before = TimeUtil::GetDateTime(951782400, -1);
  EXPECT_EQ(before.day, 28);
  EXPECT_EQ(before.hour, 23);
  EXPECT_EQ(before.second, 59);
  EXPECT_EQ(before.millisecond, 999);
  // Negative Unix times are before 1970.
  DateTime early = TimeUtil::GetDateTime(INT32_MIN, 0);  // 1901-12-13 20:45:52
  EXPECT_EQ(early.year, 1901);
  EXPECT_EQ(early.month, 12);
  EXPECT_EQ(early.day, 13);
  EXPECT_EQ(early.hour, 20);
}

TEST_F(TimeUtilTest, DateTimeOutsideTheCalendarThrows) {
  // One millisecond before year one, the first value out of range; the last check in this test
  // shows that the boundary itself is accepted.
  EXPECT_THROW(TimeUtil::GetDateTime(0, -TimeUtil::EPOCH_MILLISECONDS.load() - 1), std::out_of_range);
  // Extreme offsets must be rejected, not wrapped round into a valid date.
  EXPECT_THROW(TimeUtil::GetDateTime(0, INT64_MAX), std::out_of_range);
  EXPECT_THROW(TimeUtil::GetTimeDesc(0, INT64_MIN, "yyyy"), std::out_of_range);
  EXPECT_EQ(TimeUtil::GetTimeDesc(0, -TimeUtil::EPOCH_MILLISECONDS.load(), "yyyy-MM-dd HH:mm:ss"),
            "0001-01-01 00:00:00");
}

TEST_F(TimeUtilTest, DatePatterns) {
  // 2023-11-14 22:13:20.000 UTC shown at UTC+8:00: Wednesday 2023-11-15 06:13:20.
  struct Case {
    const char* pattern;
    const char* expected;
  };
  // Points that are easy to miss: `y` and `yy` give the year within the century while longer runs
  // pad the full year, `F` drops zeros but leaves the dot before it, quotes and backslash make
  // letters literal, `%d` is the day alone rather than a standard format, and characters with no
  // meaning are copied.
  const Case cases[] = {
      {"yyMMdd HH:mm:ss", "231115 06:13:20"},
      {"yyyy-MM-dd", "2023-11-15"},
      {"yyyy/M/d H:m:s", "2023/11/15 6:13:20"},
      {"y yy yyy yyyyy", "23 23 2023 02023"},
      {"MMM MMMM ddd dddd", "Nov November Wed Wednesday"},
      {"hh:mm tt", "06:13 AM"},
      {"h t", "6 A"},
      {"HH:mm:ss.fff", "06:13:20.000"},
      {"ss.FFF|", "20.|"},
      {"z zz zzz", "+8 +08 +08:00"},
      {"'yyyy' \"MM\" \\d", "yyyy MM d"},
      {"%d", "15"},
      {"K", ""},
      {"g", "A.D."},
      {"[HH] #x#", "[06] #x#"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TimeUtil::GetTimeDesc(1700000000, 8 * 3600000, c.pattern), c.expected) << c.pattern;
  EXPECT_EQ(TimeUtil::GetTimeDesc(1700000000, 12 * 3600000, "hh tt"), "10 AM");
  // 22:13 plus 14 hours is 12:13, and the 12-hour clock shows noon as 12, not 00.
  EXPECT_EQ(TimeUtil::GetTimeDesc(1700000000, 14 * 3600000, "hh tt"), "12 PM");
  // The sign is written once, in front; the minutes of -3.5 hours appear as 30.
  EXPECT_EQ(TimeUtil::GetTimeDesc(1700000000, -12600000, "zzz"), "-03:30");
  // An unterminated quote runs to the end; a trailing backslash is dropped.
  EXPECT_EQ(TimeUtil::GetTimeDesc(1700000000, 0, "HH'mm"), "22mm");
  EXPECT_EQ(TimeUtil::GetTimeDesc(1700000000, 0, "HH\\"), "22");
}

TEST_F(TimeUtilTest, FractionDigitsShowMilliseconds) {
  DateTime d = TimeUtil::GetDateTime(0, 45);
  // 45 ms is the fraction 045: `f` cuts it to the requested digits without rounding, and pads with
  // zeros beyond three.
  EXPECT_EQ(TimeUtil::FormatDateTime(d, "f ff fff ffff fffffff", 0), "0 04 045 0450 0450000");
  // `F` then strips trailing zeros: a single digit 0 disappears, leaving the leading space, and
  // 0450 becomes 045.
  EXPECT_EQ(TimeUtil::FormatDateTime(d, "F FF FFF FFFF", 0), " 04 045 045");
}

// Socket worker threads render the server time while the game thread changes the fields.
TEST_F(TimeUtilTest, ServerTimeReadsFromOtherThreads) {
  std::atomic<bool> stop{false};
  std::atomic<int> malformed{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i)
    readers.emplace_back([&] {
      while (!stop) {
        std::string text = TimeUtil::GetServerTimeDesc("yyMMdd HH:mm:ss");
        // Checks the shape only: the fields change one by one, so a reader may combine old and new
        // values and no particular time can be expected.
        if (text.size() != 15 || text[6] != ' ' || text[9] != ':') ++malformed;
        (void)TimeUtil::GetServerTime();
      }
    });
  for (int i = 0; i < 2000; ++i) {
    // Zones run from -11 to 12.
    TimeUtil::SetServerZone(i % 24 - 11);
    TimeUtil::SetServerTimeShift(1700000000 + i, i % 1000, i, i % 7);
  }
  // The readers loop until this is set, so it has to come before the joins.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(malformed.load(), 0);
}

// The zone offsets are measured when the class is first used. Each case runs this test
// program again in a child process with TZ set, where the check below runs on the values
// the static initialisation produced.
// Scripts can write the clock offsets; extreme values wrap the clock arithmetic instead
// of overflowing it (the sanitizer build reports a signed overflow).
TEST_F(TimeUtilTest, ExtremeOffsetsWrapTheClocks) {
  // No result is compared: the calls have to return, and under the sanitizer do so without a
  // report. TearDown() then puts usable values back.
  for (int64_t v : {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}) {
    TimeUtil::startTick = v;
    TimeUtil::EPOCH_MILLISECONDS = v;
    TimeUtil::lntpTimeOffset = v;
    TimeUtil::GetTick();
    TimeUtil::GetServerTime();
    TimeUtil::SetServerTimeShift(std::numeric_limits<int32_t>::max(), 999, 0, std::numeric_limits<int32_t>::max());
  }
}

// A plain TEST without the fixture, so that no ResetForTests() touches the values before they are
// checked. In an ordinary run the variable is unset and the test skips itself.
TEST(TimeUtilAtStart, ZoneOffsetsOfTheDevice) {
  const char* expected = std::getenv("GH_TIMEUTIL_EXPECT");
  if (!expected) GTEST_SKIP() << "runs only in the child processes of ZoneOffsetsMeasuredAtStart";
  long long offset = 0;
  int zone = 0;
  ASSERT_EQ(std::sscanf(expected, "%lld,%d", &offset, &zone), 2);
  EXPECT_EQ(TimeUtil::ServerTimeZoneOffset.load(), offset);
  EXPECT_EQ(TimeUtil::LocalTimeZoneOffset.load(), offset);
  EXPECT_EQ(TimeUtil::ServerZone.load(), zone);
}

TEST(TimeUtilChildren, ZoneOffsetsMeasuredAtStart) {
  struct Case {
    // POSIX zone strings count hours west of UTC as positive, so "<-0330>3:30" lies 3.5 hours
    // behind it.
    const char* tz;
    // The offset in milliseconds, then the zone in whole hours, as the sscanf above reads them.
    const char* expect;
  };
  // The last zone's daylight saving runs from the start of day 1 to the end of day 365, so its
  // extra hour applies on whatever date the test runs: 1 + 1 hours is 7200000 ms.
  const Case cases[] = {
      {"Asia/Kolkata", "19800000,5"},         // UTC+5:30
      {"<-0330>3:30", "-12600000,-3"},        // UTC-3:30: the hours truncate toward zero
      {"UTC", "0,0"},
      {"AAA-1BBB,J1/0,J365/24", "7200000,2"},  // UTC+1 with daylight saving all year
  };
  for (const Case& c : cases) {
    // env below stores pointers into these strings, so they must live until the child has been
    // spawned.
    std::string tz = std::string("TZ=") + c.tz;
    std::string expect = std::string("GH_TIMEUTIL_EXPECT=") + c.expect;
    std::vector<char*> env;
    // An inherited TZ is left out, since a lookup could find it before the one added here.
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "TZ=", 3) != 0) env.push_back(*e);
    env.push_back(tz.data());
    env.push_back(expect.data());
    // posix_spawn expects both the environment and the argument list to end in a null pointer.
    env.push_back(nullptr);
    // On Linux this link leads to the running executable, wherever it was built or started from.
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=TimeUtilAtStart.*";
    char* argv[] = {self.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Discards the child's standard output so that its test report does not mix with this one;
    // standard error still comes through.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child with a failed check exits with a non-zero status, and one killed by a signal fails
    // WIFEXITED.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "zone " << c.tz;
  }
}

}  // namespace
}  // namespace GameHost

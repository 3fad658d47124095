/*
 * Keeps the client's clocks and turns times into text. Every clock reads the system time as ticks
 * since year 1; the server's clocks add offsets that SetServerTimeShift measures against the local
 * ones. For text, a Unix time is shifted by a zone offset, split into calendar fields and rendered
 * by a pattern. The adjustable values live in one process-wide state object, to which the public
 * static fields are references. InitTick belongs before SetServerTimeShift, because the server
 * tick offset is relative to the local tick.
 */
#include "util/TimeUtil.h"

#include <chrono>
#include <ctime>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>
#include "engine/base/ProcessState.h"

namespace GameHost {

namespace {

using namespace std::chrono;

constexpr int64_t kTicksPerMs = 10000;
constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kMsPerHour = 3600000;
// 9999-12-31 23:59:59.999 is the last representable moment.
constexpr int64_t kMaxMsFromYear1 = 315537897599999;

// The origin of the tick count; adding whole days to it gives a calendar date.
constexpr sys_days kYear1 = sys_days{year{1} / January / 1};

// 4294967297 becomes 1, and 2147483648 becomes -2147483648.
int32_t Narrow(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// The offsets are script-writable: clock arithmetic wraps instead of overflowing.
int64_t WrapAdd(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
int64_t WrapSub(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }

// 719162 days lie between the two dates, which makes 62135596800000 ms.
int64_t EpochMillisecondsFromCalendar() {
  return duration_cast<milliseconds>(sys_days{year{1970} / January / 1} - kYear1).count();
}

// Now as 100 ns ticks since year 1 (UTC). The system clock counts from 1970.
int64_t NowTicks() {
  // Cast to 100 ns units first, since the clock's own resolution depends on the platform.
  auto sinceEpoch = duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(
      system_clock::now().time_since_epoch());
  return sinceEpoch.count() + EpochMillisecondsFromCalendar() * kTicksPerMs;
}


// Indexed by month - 1; the short form is the first three letters.
constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
// Sunday comes first to match DateTime::dayOfWeek.
constexpr const char* kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The inner braces take the width from the second argument. Longer numbers are not cut.
std::string Padded(int64_t v, size_t width) { return fmt::format("{:0{}}", v, width); }

// The zone letters: z "+8", zz "+08", zzz "+08:00" (minutes included only in the long form).
std::string ZoneText(int64_t offsetMs, size_t count) {
  // Whole minutes, with the sign taken apart so that the divisions below work on a positive
  // number: -12600000 ms is -210 minutes, shown as "-03:30" in the long form.
  int64_t minutes = offsetMs / 60000;
  char sign = minutes < 0 ? '-' : '+';
  if (minutes < 0) minutes = -minutes;
  if (count == 1) return fmt::format("{}{}", sign, minutes / 60);
  if (count == 2) return fmt::format("{}{:02}", sign, minutes / 60);
  return fmt::format("{}{:02}:{:02}", sign, minutes / 60, minutes % 60);
}

std::string Fraction(int millisecond, size_t count, bool dropZeros) {
  if (count > 7) count = 7;
  // Millisecond 45 becomes "0450000", so two digits give "04". Digits are cut off, not rounded.
  std::string digits = fmt::format("{:03}0000", millisecond).substr(0, count);
  if (dropZeros) {
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
  }
  return digits;
}

// Renders one run of `count` equal letters. The month and weekday names are looked up without a
// range check, so the DateTime must hold a month of 1 to 12 and a weekday of 0 to 6.
std::string Field(const DateTime& v, char letter, size_t count, int64_t zoneOffsetMs) {
  auto numeric = [&](int value) { return count >= 2 ? Padded(value, 2) : std::to_string(value); };
  switch (letter) {
    case 'y':
      if (count == 1) return std::to_string(v.year % 100);
      if (count == 2) return Padded(v.year % 100, 2);
      return Padded(v.year, count);
    case 'M':
      if (count == 3) return std::string(kMonthNames[v.month - 1], 3);
      if (count >= 4) return kMonthNames[v.month - 1];
      return numeric(v.month);
    case 'd':
      if (count == 3) return std::string(kDayNames[v.dayOfWeek], 3);
      if (count >= 4) return kDayNames[v.dayOfWeek];
      return numeric(v.day);
    case 'H': return numeric(v.hour);
    // Hours 0 and 12 both read 12, and 13 reads 1.
    case 'h': return numeric(v.hour % 12 == 0 ? 12 : v.hour % 12);
    case 'm': return numeric(v.minute);
    case 's': return numeric(v.second);
    case 'f': return Fraction(v.millisecond, count, false);
    case 'F': return Fraction(v.millisecond, count, true);
    case 't': return count == 1 ? (v.hour < 12 ? "A" : "P") : (v.hour < 12 ? "AM" : "PM");
    case 'z': return ZoneText(zoneOffsetMs, count);
    case 'g': return "A.D.";
    case 'K': return "";
    default: return std::string(count, letter);
  }
}

// Keep this list in step with the cases in Field: a letter missing here is copied as plain text
// and never gets there.
bool IsPatternLetter(char c) {
  switch (c) {
    case 'y': case 'M': case 'd': case 'H': case 'h': case 'm': case 's':
    case 'f': case 'F': case 't': case 'z': case 'g': case 'K':
      return true;
    default:
      return false;
  }
}

}  // namespace

namespace {
// The fields at their start values, from the device's offset measured when made.
struct TimeUtilState {
  // Declared first because members are initialised in declaration order and the zone fields below
  // read it.
  int64_t deviceOffset = TimeUtil::MeasureDeviceUtcOffset();  // both zones start from it
  std::atomic<int64_t> startTick{0};
  std::atomic<int64_t> lntpDelta{0};
  std::atomic<int64_t> lntpTimeOffset{0};
  std::atomic<int64_t> lntpTickOffset{0};
  std::atomic<int64_t> serverTimeZoneOffset{deviceOffset};
  // Whole hours only: an offset of 19800000 ms (5:30) gives zone 5, while the offset beside it
  // keeps the half hour.
  std::atomic<int32_t> serverZone{static_cast<int32_t>(deviceOffset / kMsPerHour)};
  std::atomic<int64_t> localTimeZoneOffset{deviceOffset};
  std::atomic<int64_t> epochMilliseconds{EpochMillisecondsFromCalendar()};
  void Reset() { TimeUtil::ResetForTests(); }
};
TimeUtilState& State() { return engine::ProcessState::Get<TimeUtilState>(); }
}  // namespace

// Each reference is bound once, so the state must stay at the same address for them to remain
// valid.
std::atomic<int64_t>& TimeUtil::startTick = State().startTick;
std::atomic<int64_t>& TimeUtil::lntpDelta = State().lntpDelta;
std::atomic<int64_t>& TimeUtil::lntpTimeOffset = State().lntpTimeOffset;
std::atomic<int64_t>& TimeUtil::lntpTickOffset = State().lntpTickOffset;
std::atomic<int64_t>& TimeUtil::ServerTimeZoneOffset = State().serverTimeZoneOffset;
std::atomic<int32_t>& TimeUtil::ServerZone = State().serverZone;
std::atomic<int64_t>& TimeUtil::LocalTimeZoneOffset = State().localTimeZoneOffset;
std::atomic<int64_t>& TimeUtil::EPOCH_MILLISECONDS = State().epochMilliseconds;

int64_t TimeUtil::MeasureDeviceUtcOffset() {
  // Local wall clock minus UTC for this moment; tm_gmtoff includes daylight saving time.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // A failed conversion counts as UTC. tm_gmtoff is in seconds, hence the factor below.
  if (!localtime_r(&now, &local)) return 0;
  return static_cast<int64_t>(local.tm_gmtoff) * 1000;
}

void TimeUtil::ResetForTests() {
  // localtime_r is not required to reread the TZ setting by itself.
  tzset();  // the device's zone is measured again
  TimeUtilState& state = State();
  // Destroyed and rebuilt in the same storage, so the static references above still point to live
  // fields. No other thread may use the clocks meanwhile.
  std::destroy_at(&state);
  std::construct_at(&state);
}

// Until this runs the start is 0 and GetTick counts from year 1. Running it again after
// SetServerTimeShift sets the server tick back too, as the stored offset is not adjusted.
void TimeUtil::InitTick() { startTick = NowTicks(); }

// The 32-bit result turns negative after 2147483647 ms, about 24.8 days from the start. Compare
// ticks by their wrapped difference.
int32_t TimeUtil::GetTick() { return Narrow(WrapSub(NowTicks(), startTick.load()) / kTicksPerMs); }

int32_t TimeUtil::GetServerTick() {
  // Added as unsigned numbers, where wrapping is well defined; only the low 32 bits of the offset
  // count.
  uint32_t sum = static_cast<uint32_t>(GetTick()) + static_cast<uint32_t>(lntpTickOffset.load());
  return static_cast<int32_t>(sum);
}

// Uses the script-writable epoch field, whereas NowTicks uses the fixed calendar value, so a
// change to the field shifts this time.
int64_t TimeUtil::GetMsTime() { return WrapSub(NowTicks() / kTicksPerMs, EPOCH_MILLISECONDS.load()); }

int32_t TimeUtil::GetTime() { return Narrow(GetMsTime() / 1000); }

// The offset is added in milliseconds before the division, so fractions of a second carry over
// correctly.
int32_t TimeUtil::GetServerTime() { return Narrow(WrapAdd(GetMsTime(), lntpTimeOffset.load()) / 1000); }

std::pair<int32_t, int32_t> TimeUtil::GetMsTimeNum2() { return SplitMsTime(GetMsTime()); }

std::pair<int32_t, int32_t> TimeUtil::SplitMsTime(int64_t m) {
  // The remainder lies between -999 and 999 and always fits; -1500 splits into -1 and -500.
  return {Narrow(m / 1000), static_cast<int32_t>(m % 1000)};
}

// Stores how far the server is ahead of the local clocks, with `delta` milliseconds added to both
// server readings. Server time 1000 s and 500 ms with delta 20 is 1000520; at a local 1000000 the
// offset is 520. Server tick 5000 with the same delta at local tick 1200 stores 3820, so at local
// tick 1300 GetServerTick returns 5120.
void TimeUtil::SetServerTimeShift(int32_t serverSec, int32_t serverMs, int32_t serverTick, int32_t delta) {
  lntpDelta = delta;
  lntpTimeOffset = WrapSub(int64_t{serverSec} * 1000 + serverMs + delta, GetMsTime());
  uint32_t tick = static_cast<uint32_t>(serverTick) + static_cast<uint32_t>(delta) -
                  static_cast<uint32_t>(GetTick());
  lntpTickOffset = static_cast<int32_t>(tick);
}

// Takes whole hours east of UTC: 8 stores 28800000 ms. This replaces the device's offset, which
// applies until the first call.
void TimeUtil::SetServerZone(int32_t zone) {
  ServerZone = zone;
  // Multiplied in 32 bits (wrapping) and then widened.
  ServerTimeZoneOffset = static_cast<int32_t>(static_cast<uint32_t>(zone) * 3600000u);
}

int32_t TimeUtil::GetServerZone() { return ServerZone; }

DateTime TimeUtil::GetDateTime(int32_t time, int64_t timeZoneOffset) {
  int64_t ms = 0;
  // The zone offset and the epoch can be any 64-bit value, so both additions are checked. Refusing
  // negative sums also lets the plain / and % below split days correctly.
  if (__builtin_add_overflow(timeZoneOffset, int64_t{time} * 1000, &ms) ||
      __builtin_add_overflow(ms, EPOCH_MILLISECONDS.load(), &ms) || ms < 0 || ms > kMaxMsFromYear1)
    throw std::out_of_range(fmt::format(
        "GetDateTime: time {} with zone offset {} ms is outside the years 1 to 9999", time, timeZoneOffset));
  // Time 0 with an offset of 28800000 gives 719162 days and 28800000 ms left over: 1970-01-01
  // 08:00.
  sys_days day = kYear1 + days{ms / kMsPerDay};
  int64_t inDay = ms % kMsPerDay;
  year_month_day ymd{day};
  DateTime v;
  v.year = static_cast<int>(ymd.year());
  v.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  v.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  v.hour = static_cast<int>(inDay / kMsPerHour);
  v.minute = static_cast<int>(inDay / 60000 % 60);
  v.second = static_cast<int>(inDay / 1000 % 60);
  v.millisecond = static_cast<int>(inDay % 1000);
  v.dayOfWeek = static_cast<int>(weekday{day}.c_encoding());
  // January 1 is zero days from itself, hence the 1.
  v.dayOfYear = static_cast<int>((day - sys_days{ymd.year() / January / 1}).count()) + 1;
  return v;
}

DateTime TimeUtil::GetDateTime(int32_t time) { return GetDateTime(time, LocalTimeZoneOffset.load()); }

std::string TimeUtil::FormatDateTime(const DateTime& value, std::string_view format, int64_t zoneOffsetMs) {
  std::string out;
  out.reserve(format.size() + 8);
  for (size_t i = 0; i < format.size();) {
    char c = format[i];
    if (c == '\'' || c == '"') {
      size_t end = format.find(c, i + 1);
      // An unclosed quote copies everything up to the end of the pattern.
      if (end == std::string_view::npos) end = format.size();
      out.append(format.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (c == '\\') {
      // A backslash at the very end copies nothing; the step of two then simply ends the loop.
      if (i + 1 < format.size()) out.push_back(format[i + 1]);
      i += 2;
    } else if (c == '%' && i + 1 < format.size() && IsPatternLetter(format[i + 1])) {
      // Only the sign is skipped; the next round renders the letter. A '%' before anything else is
      // copied.
      ++i;
    } else if (IsPatternLetter(c)) {
      // The whole run of the same letter forms one field, so "dd" and "dddd" differ in meaning,
      // not just in width.
      size_t count = 1;
      while (i + count < format.size() && format[i + count] == c) ++count;
      out += Field(value, c, count, zoneOffsetMs);
      i += count;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

std::string TimeUtil::GetTimeDesc(int32_t time, int64_t timeZoneOffset, std::string_view format) {
  // The offset goes in twice: once to shift the moment, once for the zone letters to show.
  return FormatDateTime(GetDateTime(time, timeZoneOffset), format, timeZoneOffset);
}

std::string TimeUtil::GetTimeDesc(int32_t time, std::string_view format) {
  return GetTimeDesc(time, LocalTimeZoneOffset.load(), format);
}

std::string TimeUtil::GetTimeDesc(std::string_view format) { return GetTimeDesc(GetTime(), format); }

std::string TimeUtil::GetServerTimeDesc(int32_t time, std::string_view format) {
  return GetTimeDesc(time, ServerTimeZoneOffset.load(), format);
}

std::string TimeUtil::GetServerTimeDesc(std::string_view format) {
  // Both the moment and the zone are the server's here.
  return GetServerTimeDesc(GetServerTime(), format);
}

}  // namespace GameHost

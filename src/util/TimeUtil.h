#pragma once
// The client's clocks: a millisecond tick counter from a start point, local Unix time,
// the server's clock as an offset from the local one, and the zones in which times are
// rendered as text.
//
// Time bases: a tick is 100 ns; tick counts run from 0001-01-01 00:00:00 UTC (proleptic
// Gregorian). Divisions truncate toward zero; "narrowed" means the low 32 bits taken as
// a signed 32-bit value.
//
// Threads: the fields are atomics, each read and written whole, so socket worker threads
// may call GetServerTime/GetServerTimeDesc while the game thread (scripts) writes them.
// No locks; the rendering keeps no shared state.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace GameHost {

// A calendar date and time without a zone: the UTC moment shifted by an offset, so its
// fields read as wall-clock time in that zone.
struct DateTime {
  int year = 1;
  int month = 1;        // 1..12
  int day = 1;          // 1..31
  int hour = 0;         // 0..23
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int dayOfWeek = 1;    // 0 = Sunday .. 6 = Saturday (0001-01-01 was a Monday)
  int dayOfYear = 1;    // 1..366
};

class TimeUtil {
 public:
  // Fields, readable and writable by the scripts; the process state holds them.
  static std::atomic<int64_t>& startTick;
  static std::atomic<int64_t>& lntpDelta;
  static std::atomic<int64_t>& lntpTimeOffset;
  static std::atomic<int64_t>& lntpTickOffset;
  static std::atomic<int64_t>& ServerTimeZoneOffset;
  static std::atomic<int32_t>& ServerZone;
  static std::atomic<int64_t>& LocalTimeZoneOffset;
  static std::atomic<int64_t>& EPOCH_MILLISECONDS;

  static void InitTick();
  static int32_t GetTick();
  static int32_t GetServerTick();
  static int64_t GetMsTime();
  static int32_t GetTime();
  static int32_t GetServerTime();
  static std::pair<int32_t, int32_t> GetMsTimeNum2();
  // Unix milliseconds `m` as (m / 1000 narrowed, m % 1000 with the sign of m).
  static std::pair<int32_t, int32_t> SplitMsTime(int64_t m);
  static void SetServerTimeShift(int32_t serverSec, int32_t serverMs, int32_t serverTick, int32_t delta);
  static void SetServerZone(int32_t zone);
  static int32_t GetServerZone();

  // Throws std::out_of_range when the moment falls outside the years 1 to 9999.
  static DateTime GetDateTime(int32_t time, int64_t timeZoneOffset);
  static DateTime GetDateTime(int32_t time);

  static std::string GetTimeDesc(int32_t time, int64_t timeZoneOffset, std::string_view format);
  static std::string GetTimeDesc(int32_t time, std::string_view format);
  static std::string GetTimeDesc(std::string_view format);
  static std::string GetServerTimeDesc(int32_t time, std::string_view format);
  static std::string GetServerTimeDesc(std::string_view format);

  // Renders `value` with a custom date pattern. `zoneOffsetMs` is what the zone letters
  // (z, zz, zzz) show. Pattern letters, in the usual custom date-pattern convention with
  // invariant (English) names:
  //   y yy yyy yyyy...  year: y = year % 100 unpadded, yy = two digits, 3+ letters = the
  //                     full year padded to that many digits
  //   M MM MMM MMMM     month: number, two digits, "Jan", "January"
  //   d dd ddd dddd     day of month, two digits, "Mon", "Monday"
  //   H HH / h hh       hour 0-23 / 1-12, unpadded or two digits
  //   m mm / s ss       minute / second, unpadded or two digits
  //   f... (1-7)        fraction of the second with that many digits (millisecond
  //                     resolution: digits past the third are 0)
  //   F... (1-7)        as f, trailing zeros dropped (nothing when the fraction is zero)
  //   t tt              "A"/"P", "AM"/"PM"
  //   z zz zzz          zone offset: "+8", "+08", "+08:00"
  //   g gg              era, "A.D."
  //   K                 nothing (the value carries no zone kind)
  //   'text' "text"     copied without the quotes; \c copies c; % before a letter is dropped
  // Letters beyond the listed counts (e.g. "ddddd") act as the longest form. Every other
  // character (space, ':', '-', '/', digits, other letters) is copied.
  static std::string FormatDateTime(const DateTime& value, std::string_view format, int64_t zoneOffsetMs);

  // The device's UTC offset now, in milliseconds, daylight saving time in force included.
  static int64_t MeasureDeviceUtcOffset();
  // Sets every field to its initial value again, re-measuring the zone offsets (tests).
  static void ResetForTests();
};

}  // namespace GameHost

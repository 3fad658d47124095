/*
 * Turns a counter value into text by dividing it by its unit's divisor and applying the unit's
 * format, both picked from a table at construction. The unit's own text is not appended; callers
 * get it from Unit().
 */
#include "profiler/ValueFormatter.h"

#include "engine/base/Format.h"

namespace Profiling {

namespace {

struct UnitRow {
  ProfilerMarkerDataUnit unit;
  int32_t denom;
  const char* text;
  const char* format;
};

// The percent unit's text is "%s", as the counters have always shown it.
const UnitRow kUnits[] = {
    {ProfilerMarkerDataUnit::TimeNanoseconds, 1000000, "ms", "{0:F1}"},
    {ProfilerMarkerDataUnit::Bytes, 1000000, "MB", "{0:F1}"},
    {ProfilerMarkerDataUnit::Percent, 1, "%s", "{0:F1}"},
    {ProfilerMarkerDataUnit::FrequencyHz, 1, "Hz", "{0:F1}"},
};

}  // namespace

// A unit without a row, such as Count or Undefined, keeps the defaults: divisor 1, format "{0}"
// and an empty unit text.
ValueFormatter::ValueFormatter(ProfilerMarkerDataUnit unit) : format_("{0}") {
  for (const UnitRow& row : kUnits) {
    if (row.unit != unit) continue;
    denom_ = row.denom;
    unit_ = row.text;
    format_ = row.format;
  }
}

std::string ValueFormatter::Format(int32_t value) const { return Format(static_cast<int64_t>(value)); }

// The division drops the fraction before formatting: 1999999 nanoseconds become 1, not 2.0. The
// engine:: prefix is needed because the member Format hides the free function.
std::string ValueFormatter::Format(int64_t value) const { return engine::Format(format_, value / denom_); }

// Here the division is in floating point, so 1500000 nanoseconds keep their half and give "1.5".
std::string ValueFormatter::Format(float value) const { return engine::Format(format_, value / denom_); }

}  // namespace Profiling

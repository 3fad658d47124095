#pragma once
// ValueFormatter: a profiler counter's value as text in its data unit. Integers are
// divided by the unit's divisor first (integer division), then formatted.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace Profiling {

enum class ProfilerMarkerDataUnit { Undefined, TimeNanoseconds, Bytes, Count, Percent, FrequencyHz };

class ValueFormatter {
 public:
  explicit ValueFormatter(ProfilerMarkerDataUnit unit);
  const std::string& Unit() const { return unit_; }
  std::string Format(int32_t value) const;
  std::string Format(int64_t value) const;
  std::string Format(float value) const;
  template <class T>
  std::string Format(const T&) const {
    throw std::logic_error("ValueFormatter.Format: unsupported value type");
  }

 private:
  int32_t denom_ = 1;
  std::string format_;
  std::string unit_;
};

}  // namespace Profiling

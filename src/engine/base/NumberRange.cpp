/*
 * Checks a JSON number against a kind and an inclusive range, and words the refusal, with both
 * ends printed in the style of the range's kind.
 */
#include "engine/base/NumberRange.h"

#include <cstdint>

#include "engine/base/Format.h"
#include "engine/base/Log.h"

namespace engine {

namespace {

std::string Bound(bool whole, double v) {
  // 2^63, the double nearest the largest 64-bit value, would not convert back.
  if (whole && v >= 9223372036854775807.0) return std::to_string(INT64_MAX);
  // A fraction goes through JSON so it prints short: 0.02 stays "0.02", where std::to_string would
  // give "0.020000".
  return whole ? std::to_string(static_cast<int64_t>(v)) : nlohmann::json(v).dump();
}

}  // namespace

bool NumberRange::IsOfKind(const nlohmann::json& value) const {
  return whole ? value.is_number_integer() : value.is_number();
}

const char* NumberRange::KindName() const { return whole ? "a whole number" : "a number"; }

std::string NumberRange::OutOfRange(std::string_view key, const nlohmann::json& value) const {
  const double v = value.get<double>();
  if (v >= min && v <= max) return {};
  return Format("\"{0}\" is {1}, not in range {2} to {3}", Log::Excerpt(key), value.dump(), Bound(whole, min),
                Bound(whole, max));
}

}  // namespace engine

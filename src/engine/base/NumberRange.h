#pragma once
// The numbers a value of a file the user hands in may take (settings, device profile):
// the kind (whole or any number) and both ends, included.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace engine {

struct NumberRange {
  bool whole;
  double min, max;

  // True when `value` is a number of this kind (a whole number for a whole range).
  bool IsOfKind(const nlohmann::json& value) const;
  // "a whole number" or "a number".
  const char* KindName() const;
  // Empty when `value`, of this kind, lies in the range; else the reason, naming the key:
  // "\"key\" is 1e300, not in range 0 to 100".
  std::string OutOfRange(std::string_view key, const nlohmann::json& value) const;
};

}  // namespace engine

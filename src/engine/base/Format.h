#pragma once
// The composite format used for every quoted log text and message: numbered
// placeholders "{0}", "{1}", with an optional spec after a colon ("{1:d}",
// "{0:f2}", "{0:F1}", "{0:0.00}"), and "{{" / "}}" for literal braces.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {

class FormatArg {
 public:
  using Value = std::variant<int64_t, uint64_t, double, bool, std::string>;
  FormatArg(int v) : value_(int64_t{v}) {}
  FormatArg(long v) : value_(int64_t{v}) {}
  FormatArg(long long v) : value_(int64_t{v}) {}
  FormatArg(unsigned v) : value_(uint64_t{v}) {}
  FormatArg(unsigned long v) : value_(uint64_t{v}) {}
  FormatArg(unsigned long long v) : value_(uint64_t{v}) {}
  FormatArg(double v) : value_(v) {}
  FormatArg(float v) : value_(double{v}) {}
  FormatArg(bool v) : value_(v) {}
  FormatArg(const char* v) : value_(std::string(v ? v : "")) {}
  FormatArg(std::string_view v) : value_(std::string(v)) {}
  FormatArg(const std::string& v) : value_(v) {}
  const Value& value() const { return value_; }

 private:
  Value value_;
};

// Renders one value as the general form: integers in decimal, floating-point numbers
// with up to 15 significant digits, booleans as "True"/"False", strings as they are.
std::string FormatValue(const FormatArg& arg, std::string_view spec = {});

std::string FormatList(std::string_view format, const std::vector<FormatArg>& args);

template <class... Args>
std::string Format(std::string_view format, const Args&... args) {
  return FormatList(format, std::vector<FormatArg>{FormatArg(args)...});
}

}  // namespace engine

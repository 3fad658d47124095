// Bit flags, number conversions and the small text operations.
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "engine/base/Format.h"
#include "engine/base/Random.h"
#include "util/UnicodeText.h"
#include "util/Util.h"

namespace GameHost {

namespace {

std::string_view Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string Quoted(std::string_view text) {
  constexpr size_t kShown = 40;  // keep error messages short for long inputs
  return "'" + std::string(text.substr(0, kShown)) + (text.size() > kShown ? "...'" : "'");
}

[[noreturn]] void NotANumber(const char* operation, std::string_view text) {
  throw std::invalid_argument(std::string(operation) + ": " + Quoted(text) + " is not a number");
}

[[noreturn]] void OutOfRange(const char* operation, const std::string& value, int bits) {
  throw std::out_of_range(std::string(operation) + ": " + value + " is out of the range of a " +
                          std::to_string(bits) + "-bit integer");
}

// Integer text: blanks around it, an optional sign, decimal digits.
int64_t ParseIntegerText(const char* operation, std::string_view text, int64_t min, int64_t max, int bits) {
  std::string_view s = Trim(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) NotANumber(operation, text);
  for (char c : s)
    if (c < '0' || c > '9') NotANumber(operation, text);
  // Magnitude as unsigned so that the most negative value parses too.
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  (void)end;
  uint64_t limit = negative ? static_cast<uint64_t>(-(min + 1)) + 1 : static_cast<uint64_t>(max);
  if (ec == std::errc::result_out_of_range || magnitude > limit) OutOfRange(operation, std::string(Trim(text)), bits);
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

// A number rounded to the nearest integer, halves to even, then checked against the range.
int64_t RoundNumber(const char* operation, double v, int64_t min, int64_t max, int bits) {
  double r = std::nearbyint(v);
  // 2^63 is exact as a double; every double below it and at or above -2^63 converts.
  if (!(r >= static_cast<double>(min) && r < -static_cast<double>(min)) ||
      (bits < 64 && r > static_cast<double>(max)))
    OutOfRange(operation, fmt::format("{}", v), bits);
  return static_cast<int64_t>(r);
}

int64_t ToInteger(const char* operation, const Util::Value& o, int64_t min, int64_t max, int bits) {
  if (std::holds_alternative<std::monostate>(o)) return 0;
  if (auto b = std::get_if<bool>(&o)) return *b ? 1 : 0;
  if (auto i = std::get_if<int64_t>(&o)) {
    if (*i < min || *i > max) OutOfRange(operation, std::to_string(*i), bits);
    return *i;
  }
  if (auto d = std::get_if<double>(&o)) return RoundNumber(operation, *d, min, max, bits);
  return ParseIntegerText(operation, std::get<std::string>(o), min, max, bits);
}

// Decimal number text: blanks around it, sign, digits, point, exponent. Hexadecimal and
// the words inf/nan are not numbers here.
double ParseNumberText(const char* operation, std::string_view text) {
  std::string s(Trim(text));
  bool digit = false;
  for (char c : s) {
    if (c >= '0' && c <= '9') digit = true;
    else if (c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E') NotANumber(operation, text);
  }
  if (!digit) NotANumber(operation, text);
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) NotANumber(operation, text);
  return v;
}

float ToFloat32(double v) {
  if (std::isnan(v)) return NAN;
  if (v > FLT_MAX) return INFINITY;
  if (v < -FLT_MAX) return -INFINITY;
  return static_cast<float>(v);
}

// Rounds to `digits` decimals, halves to even, as the host's number rounding does:
// scale, round, scale back; values too large to carry decimals stay as they are.
double RoundDecimals(double v, int digits) {
  double power = std::pow(10.0, digits);
  if (!(std::fabs(v) < 1e16)) return v;
  return std::nearbyint(v * power) / power;
}

}  // namespace

bool Util::HasFlag(int32_t value, int32_t pos) {
  return (static_cast<uint32_t>(value) >> (static_cast<uint32_t>(pos) & 31u)) & 1u;
}

// `pos` of 32 or more leaves the value unchanged; a negative `pos` selects a bit by its low
// five bits, as a 32-bit shift count does.
int32_t Util::InsertFlag(int32_t value, int32_t pos) {
  if (pos >= 32) return value;
  return static_cast<int32_t>(static_cast<uint32_t>(value) | (1u << (static_cast<uint32_t>(pos) & 31u)));
}

int32_t Util::RemoveFlag(int32_t value, int32_t pos) {
  if (pos >= 32 || !HasFlag(value, pos)) return value;
  return static_cast<int32_t>(static_cast<uint32_t>(value) & ~(1u << (static_cast<uint32_t>(pos) & 31u)));
}

int32_t Util::Int(const Value& o) {
  return static_cast<int32_t>(ToInteger("Int", o, INT32_MIN, INT32_MAX, 32));
}

int64_t Util::Long(const Value& o) { return ToInteger("Long", o, INT64_MIN, INT64_MAX, 64); }

float Util::Float(const Value& o) {
  double v = 0;
  if (auto b = std::get_if<bool>(&o)) v = *b ? 1 : 0;
  else if (auto i = std::get_if<int64_t>(&o)) v = static_cast<double>(*i);
  else if (auto d = std::get_if<double>(&o)) v = *d;
  else if (auto s = std::get_if<std::string>(&o)) v = ParseNumberText("Float", *s);
  // First the 32-bit float, then two decimals of that float.
  return ToFloat32(RoundDecimals(static_cast<double>(ToFloat32(v)), 2));
}

int32_t Util::Random(int32_t min, int32_t max) { return engine::Random::Range(min, max); }

float Util::Random(float min, float max) { return engine::Random::Range(min, max); }

std::string Util::Uid(std::string_view uid) {
  size_t last = uid.rfind('_');
  return std::string(last == std::string_view::npos ? uid : uid.substr(last + 1));
}

bool Util::IsNumeric(std::string_view str) {
  if (str.empty()) return false;
  for (size_t pos = 0; pos < str.size();) {
    bool valid = false;
    char32_t cp = unicode::NextCodePoint(str, pos, valid);
    if (!valid || !unicode::IsNumber(cp)) return false;
  }
  return true;
}

int32_t Util::CalcStringCount(std::string_view str) {
  return str.size() > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(str.size());
}

std::string Util::CountSize(int64_t Size) {
  struct Unit {
    int64_t from;
    double divisor;
    const char* format;
  };
  static constexpr Unit kUnits[] = {
      {int64_t{1} << 30, 1073741824.0, "{0:f2} G"},
      {int64_t{1} << 20, 1048576.0, "{0:f2} MB"},
      {int64_t{1} << 10, 1024.0, "{0:f2} KB"},
  };
  for (const Unit& unit : kUnits)
    if (Size >= unit.from) return engine::Format(unit.format, static_cast<double>(Size) / unit.divisor);
  return engine::Format("{0:f2} B", static_cast<double>(Size));
}

std::string Util::HandleTypeFullName(std::string_view name) {
  // The core class library's name as it appears in assembly-qualified type names.
  static constexpr std::string_view kDropped[] = {"Assembly", "Version", "Culture", "mscorlib"};
  std::string out;
  size_t start = 0;
  while (start <= name.size()) {
    size_t comma = name.find(',', start);
    if (comma == std::string_view::npos) comma = name.size();
    std::string_view piece = name.substr(start, comma - start);
    start = comma + 1;
    bool drop = false;
    for (std::string_view word : kDropped) drop = drop || piece.find(word) != std::string_view::npos;
    if (drop) continue;
    if (piece.find("PublicKeyToken") != std::string_view::npos) {
      size_t bracket = piece.find(']');
      if (bracket != std::string_view::npos) out.append(piece.substr(bracket));
      continue;
    }
    out.append(piece);
  }
  return out;
}

}  // namespace GameHost

/*
 * Expands numbered placeholders into text. FormatList() walks the format once, copies literal
 * characters and hands each placeholder's argument and spec to FormatValue(), which picks a
 * rendering from the stored type and the spec. Malformed placeholders and number specs on texts
 * throw std::invalid_argument, whereas an unknown spec falls back to the general form.
 */
#include "engine/base/Format.h"

#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

namespace engine {

namespace {

std::string General(double v) {
  // Handled first because fmt would write these as "nan" and "inf".
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  // Fifteen digits hide binary rounding noise: 0.1 + 0.2 gives "0.3".
  std::string s = fmt::format("{:.15g}", v);
  // Exponent form like "1e+20" becomes "1E+20" as the host's number texts write it.
  for (auto& c : s)
    if (c == 'e') c = 'E';
  return s;
}

// Integers beyond 2^53 may lose their last digits here; booleans count as 1 and 0.
double AsDouble(const FormatArg::Value& v) {
  if (auto p = std::get_if<int64_t>(&v)) return static_cast<double>(*p);
  if (auto p = std::get_if<uint64_t>(&v)) return static_cast<double>(*p);
  if (auto p = std::get_if<double>(&v)) return *p;
  if (auto p = std::get_if<bool>(&v)) return *p ? 1.0 : 0.0;
  throw std::invalid_argument("format: a number spec applied to a text");
}

// "0.00" style custom pattern: the count of digits after the point.
bool CustomDecimals(std::string_view spec, int& decimals) {
  if (spec.empty()) return false;
  size_t dot = spec.find('.');
  for (size_t i = 0; i < spec.size(); ++i)
    if (i != dot && spec[i] != '0' && spec[i] != '#') return false;
  // For "0.00" the point is at 1 and the size is 4, so 4 - 1 - 1 = 2 decimals. '#' counts like
  // '0', and digits before the point have no effect.
  decimals = dot == std::string_view::npos ? 0 : static_cast<int>(spec.size() - dot - 1);
  return true;
}

}  // namespace

std::string FormatValue(const FormatArg& arg, std::string_view spec) {
  const auto& v = arg.value();
  if (spec.empty()) {
    if (auto p = std::get_if<int64_t>(&v)) return std::to_string(*p);
    if (auto p = std::get_if<uint64_t>(&v)) return std::to_string(*p);
    if (auto p = std::get_if<double>(&v)) return General(*p);
    if (auto p = std::get_if<bool>(&v)) return *p ? "True" : "False";
    return std::get<std::string>(v);
  }
  char kind = spec[0];
  std::string_view digits = spec.substr(1);
  // -1 means no digits after the letter, -2 means something other than digits. "f2" gives 2, while
  // "0.00" gives -2 and goes on to the custom pattern.
  int precision = -1;
  if (!digits.empty()) {
    precision = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') { precision = -2; break; }
      precision = precision * 10 + (c - '0');
    }
  }
  if (precision != -2) {
    if (kind == 'd' || kind == 'D') {
      // The number is a minimum width filled with zeros: 7 with "d3" gives "007".
      if (auto p = std::get_if<int64_t>(&v)) return fmt::format("{:0{}}", *p, precision < 0 ? 0 : precision);
      if (auto p = std::get_if<uint64_t>(&v)) return fmt::format("{:0{}}", *p, precision < 0 ? 0 : precision);
      // Doubles and booleans are rounded to a whole number and the width is ignored: 2.6 with "d3"
      // gives "3".
      return fmt::format("{:.0f}", AsDouble(v));
    }
    if (kind == 'f' || kind == 'F' || kind == 'n' || kind == 'N')
      return fmt::format("{:.{}f}", AsDouble(v), precision < 0 ? 2 : precision);
  }
  int decimals = 0;
  if (CustomDecimals(spec, decimals)) return fmt::format("{:.{}f}", AsDouble(v), decimals);
  // Reached by specs that match no form; the value is written as if it had none.
  return FormatValue(arg);
}

std::string FormatList(std::string_view format, const std::vector<FormatArg>& args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '{') {
      if (i + 1 < format.size() && format[i + 1] == '{') { out += '{'; ++i; continue; }
      // The first '}' closes the placeholder, so a spec cannot contain one.
      size_t close = format.find('}', i);
      if (close == std::string_view::npos) throw std::invalid_argument("format: unclosed '{'");
      std::string_view item = format.substr(i + 1, close - i - 1);
      std::string_view spec;
      if (size_t colon = item.find(':'); colon != std::string_view::npos) {
        spec = item.substr(colon + 1);
        item = item.substr(0, colon);
      }
      size_t index = 0;
      if (item.empty()) throw std::invalid_argument("format: empty placeholder");
      for (char d : item) {
        if (d < '0' || d > '9') throw std::invalid_argument("format: bad placeholder index");
        index = index * 10 + static_cast<size_t>(d - '0');
      }
      // Also catches any placeholder when no arguments were given.
      if (index >= args.size()) throw std::invalid_argument("format: placeholder index out of range");
      out += FormatValue(args[index], spec);
      i = close;
    } else if (c == '}') {
      // A doubled '}' gives one, and a single one is kept as it is, unlike a lone '{', which
      // throws.
      if (i + 1 < format.size() && format[i + 1] == '}') ++i;
      out += '}';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace engine

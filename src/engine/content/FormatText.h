#pragma once
// The pieces the content formats' readers share: the error they raise, field splitting,
// decimal fields and short excerpts of outside text for messages.
#include <charconv>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/AsciiText.h"  // AsciiTrim: the white space the lists' fields are read without

namespace engine::content {

// A malformed list; the message names the file (and the line, for files.txt).
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A signed decimal with optional surrounding white space; nothing else.
template <class T>
std::optional<T> ParseDecimal(std::string_view s) {
  s = AsciiTrim(s);
  if (s.size() > 1 && s.front() == '+' && s[1] != '-') s.remove_prefix(1);
  T value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// The parts of `s` between the separators (one part when there is none).
std::vector<std::string_view> Split(std::string_view s, char sep);

// A short, printable excerpt of outside text for an error message.
std::string Excerpt(std::string_view s);

}  // namespace engine::content

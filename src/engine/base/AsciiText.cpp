/*
 * Lower-cases and trims text by fixed ASCII rules, independent of the locale.
 */
#include "engine/base/AsciiText.h"

namespace engine {

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view AsciiTrim(std::string_view text) {
  const size_t first = text.find_first_not_of(kAsciiWhiteSpace);
  // Empty or all-blank text ends here, before npos could reach substr.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kAsciiWhiteSpace) - first + 1);
}

}  // namespace engine

#pragma once
// Letter case and white space of ASCII text; other bytes (UTF-8 included) are kept as
// they are.
#include <string>
#include <string_view>

namespace engine {

std::string AsciiLower(std::string_view text);

// The white space trimmed from the fields of the content lists (files.txt, version.txt).
inline constexpr std::string_view kAsciiWhiteSpace = " \t\r\n\v\f";
// `text` without the kAsciiWhiteSpace at either end.
std::string_view AsciiTrim(std::string_view text);

}  // namespace engine

#pragma once
// UTF-8 checks for text that arrives as raw bytes: invalid sequences are replaced by
// U+FFFD, one replacement per maximal invalid subpart (as the Unicode standard
// recommends), so the result is always valid UTF-8.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace GameHost::Utf8 {

bool IsValid(std::span<const uint8_t> bytes);
inline bool IsValid(std::string_view text) {
  return IsValid(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}
// Appends `bytes` to `out` with every invalid sequence replaced.
void AppendSanitized(std::string& out, std::span<const uint8_t> bytes);
std::string Sanitized(std::string_view text);

}  // namespace GameHost::Utf8

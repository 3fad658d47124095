#pragma once
// Small UTF helpers for the utilities: walking UTF-8 by code point, re-encoding UTF-16
// and UTF-32 as UTF-8, and the Unicode "number" classification (categories Nd, Nl, No).
// Malformed input is never fatal: every ill-formed sequence reads as U+FFFD. (Replacing
// the ill-formed parts of UTF-8 text is Utf8::Sanitized, in Utf8Text.h.)
#include <cstdint>
#include <string>
#include <string_view>

namespace GameHost::unicode {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point at `pos` and advances `pos` past it. An ill-formed sequence
// (bad lead or continuation byte, overlong form, surrogate, above U+10FFFF, truncated)
// yields kReplacement and advances by one byte; `valid` tells which case it was.
char32_t NextCodePoint(std::string_view text, size_t& pos, bool& valid);

void AppendUtf8(std::string& out, char32_t cp);

// The ASCII form of `text`: every character outside ASCII (and every ill-formed byte)
// becomes "?".
std::string ToAscii(std::string_view text);

// Re-encodes UTF-16 / UTF-32 bytes (no byte-order mark) as UTF-8. Unpaired surrogates,
// values above U+10FFFF and a trailing partial unit become U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);
std::string Utf32ToUtf8(std::string_view bytes, bool bigEndian);

// True for code points of the general categories Nd, Nl and No.
bool IsNumber(char32_t cp);

}  // namespace GameHost::unicode

/*
 * Checks UTF-8 validation and repair through tables of byte strings: valid text passes unchanged,
 * and broken text is repaired into text that is itself valid.
 */
#include "util/Utf8Text.h"

#include <gtest/gtest.h>

using namespace GameHost;

TEST(Utf8TextTest, ValidTextIsKept) {
  // The escapes sit on limits: U+10FFFF is the last code point, U+D7FF the last before the
  // surrogates, U+0080 the first needing two bytes.
  for (const char* text : {"", "plain ascii text longer than eight", "中文", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
                           "\xED\x9F\xBF", "\xC2\x80"}) {
    EXPECT_TRUE(Utf8::IsValid(std::string_view(text))) << text;
    EXPECT_EQ(Utf8::Sanitized(text), text);
  }
}

TEST(Utf8TextTest, EachMaximalInvalidSubpartBecomesOneReplacement) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  // E4 B8 is a good start cut short, so it yields one replacement, while E0 cannot be followed by
  // 80, so each byte counts alone.
  const Case cases[] = {
      {"a\xFF" "b", "a" + R + "b"},
      {"\x80\x80", R + R},
      {"\xC0\xAF", R + R},                 // overlong lead bytes are never valid
      {"\xE0\x80\x80", R + R + R},         // overlong three-byte form
      {"\xED\xA0\x80", R + R + R},         // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R}, // beyond U+10FFFF
      {"\xE4\xB8", R},                     // truncated: one replacement
      {"\xE4\xB8" "a", R + "a"},
      {"\xF0\x9F\x98", R},
      {"12345678\xE4\xB8\xAD\xFF", "12345678\xE4\xB8\xAD" + R},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(Utf8::IsValid(c.in));
    EXPECT_EQ(Utf8::Sanitized(c.in), c.out);
    EXPECT_TRUE(Utf8::IsValid(Utf8::Sanitized(c.in)));
  }
}

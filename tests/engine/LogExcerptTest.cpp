// Payload excerpts for log lines: short texts whole, long ones cut at 1 KiB with their size.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/Log.h"

using engine::Log;

TEST(LogExcerptTest, LongTextsAreCutWithTheirByteCount) {
  const std::string limit(Log::kExcerptBytes, 'a');
  EXPECT_EQ(Log::Excerpt(""), "");
  EXPECT_EQ(Log::Excerpt(limit), limit) << "exactly the limit stays whole";
  EXPECT_EQ(Log::Excerpt(limit + "b"), limit + "... (1025 bytes)");
  EXPECT_EQ(Log::Excerpt(std::string(100000, 'x')).size(), Log::kExcerptBytes + std::string("... (100000 bytes)").size());
}

TEST(LogExcerptTest, TheCutNeverSplitsACharacter) {
  // "登" is three bytes: 1023 ASCII bytes then one such character straddle the limit.
  const std::string text = std::string(Log::kExcerptBytes - 1, 'a') + "登录";
  EXPECT_EQ(Log::Excerpt(text), std::string(Log::kExcerptBytes - 1, 'a') + "... (" + std::to_string(text.size()) + " bytes)");
}

// Bytes that are not UTF-8 are shown as \xNN, each byte of a maximal invalid part on its
// own, so a log line stays valid UTF-8; valid text, Chinese included, is kept as it is.
TEST(LogExcerptTest, BytesThatAreNotUtf8AreEscaped) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"登录 ok", "登录 ok"},
      {"a\xFF" "b", "a\\xFFb"},
      {"\xC0\xAF", "\\xC0\\xAF"},                  // overlong "/"
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},          // a surrogate
      {"\xE7\x99", "\\xE7\\x99"},                   // "登" cut short
      {"\xE7\x99" "x", "\\xE7\\x99x"},
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // above U+10FFFF
      {"\x80\xBF", "\\x80\\xBF"},                   // stray continuation bytes
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},     // U+1F600 stays
  };
  for (const auto& c : cases) EXPECT_EQ(Log::Excerpt(c.text), c.shown) << c.shown;
}

// The cut counts the bytes of the text, not of its escaped form, and the count is the
// whole text's: a long text of bad bytes gives at most four times the limit.
TEST(LogExcerptTest, EscapedTextsAreCutByTheirOwnBytes) {
  const std::string bad(3000, '\xFE');
  std::string shown;
  for (size_t i = 0; i < Log::kExcerptBytes; ++i) shown += "\\xFE";
  EXPECT_EQ(Log::Excerpt(bad), shown + "... (3000 bytes)");
  EXPECT_EQ(Log::Excerpt(std::string(Log::kExcerptBytes - 1, 'a') + "\xFF\xFF"),
            std::string(Log::kExcerptBytes - 1, 'a') + "\\xFF... (1025 bytes)");
}

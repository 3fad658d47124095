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

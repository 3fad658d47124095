/*
 * Pins down how StringUtil::ExplodeString splits text: empty pieces are dropped, spaces are kept,
 * and `;` separates when none is given.
 */
#include "util/StringUtil.h"

#include <gtest/gtest.h>

using GameHost::StringUtil;

namespace {

using Pieces = std::vector<std::string>;

}  // namespace

TEST(StringUtilTest, ExplodeString) {
  EXPECT_EQ(StringUtil::ExplodeString("a;;b", ";"), Pieces({"a", "b"}));
  EXPECT_EQ(StringUtil::ExplodeString("a;;b"), Pieces({"a", "b"}));
  EXPECT_EQ(StringUtil::ExplodeString(";a ; b ;"), Pieces({"a ", " b "}));
  EXPECT_EQ(StringUtil::ExplodeString("int8 a,,int8 b", ","), Pieces({"int8 a", "int8 b"}));
  // Matching runs left to right: of the three dashes the first two separate and the third stays in
  // "-c".
  EXPECT_EQ(StringUtil::ExplodeString("a--b---c", "--"), Pieces({"a", "b", "-c"}));
  EXPECT_EQ(StringUtil::ExplodeString(";;;"), Pieces());
  EXPECT_EQ(StringUtil::ExplodeString("abc", ""), Pieces({"abc"}));
  EXPECT_EQ(StringUtil::ExplodeString("中;文"), Pieces({"中", "文"}));
  EXPECT_FALSE(StringUtil::ExplodeString("").has_value());
}

/*
 * Pins the results of Util's helpers: bit flags, conversions of a Value to numbers, random ranges,
 * text functions, logging and preference keys. The tests call the helpers directly, often over a
 * table of cases, with limits and ties as the main inputs. The random, log and key tests also
 * depend on process-wide state: the engine's generator, the log entries and the AppConst fields.
 * They set that state before the calls, and the log and key tests set the AppConst fields again at
 * the end for whatever runs next.
 */
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/AppConst.h"
#include "engine/base/Log.h"
#include "engine/base/Random.h"
#include "util/Util.h"

namespace GameHost {
namespace {

using ::testing::HasSubstr;
using V = Util::Value;

TEST(UtilFlags, SignBitIsLikeTheOthers) {
  EXPECT_EQ(Util::InsertFlag(0, 31), INT32_MIN);
  EXPECT_TRUE(Util::HasFlag(INT32_MIN, 31));
  EXPECT_EQ(Util::RemoveFlag(INT32_MIN, 31), 0);
  // Inserting or removing at position 32 changes nothing, whereas HasFlag below wraps 32 round to
  // bit 0.
  EXPECT_EQ(Util::InsertFlag(5, 32), 5);
  EXPECT_EQ(Util::RemoveFlag(5, 32), 5);
  EXPECT_EQ(Util::RemoveFlag(5, 1), 5);  // already clear
  // 5 is binary 101, so clearing bit 2 leaves 1 and setting bit 1 gives 111, which is 7.
  EXPECT_EQ(Util::RemoveFlag(5, 2), 1);
  EXPECT_EQ(Util::InsertFlag(5, 1), 7);
  // HasFlag uses the low five bits of pos.
  EXPECT_TRUE(Util::HasFlag(1, 32));
  // 33 wraps to bit 1, which is clear in 1.
  EXPECT_FALSE(Util::HasFlag(1, 33));
  EXPECT_TRUE(Util::HasFlag(-1, 17));
}

TEST(UtilNumbers, IntAndLongConversions) {
  struct Case {
    V value;
    int64_t expected;
  };
  // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The range applies after rounding,
  // so -2147483648.5 still fits, as it rounds to INT32_MIN. Each expected value fits 32 bits,
  // which lets one table serve both Int and Long.
  const Case cases[] = {
      {V{}, 0},           {V{2.5}, 2},          {V{3.5}, 4},        {V{-2.5}, -2},
      {V{-0.5}, 0},       {V{1.49}, 1},         {V{true}, 1},       {V{false}, 0},
      {V{int64_t{42}}, 42}, {V{std::string("  -17 ")}, -17}, {V{std::string("+8")}, 8},
      {V{std::string("007")}, 7},
      {V{2147483647.4}, INT32_MAX}, {V{-2147483648.5}, INT32_MIN},
      {V{std::string("-2147483648")}, INT32_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Util::Int(c.value), c.expected);
    EXPECT_EQ(Util::Long(c.value), c.expected);
  }
  EXPECT_EQ(Util::Long(V{std::string("-9223372036854775808")}), INT64_MIN);
  // A detour through double would fail here, as the nearest double to INT64_MAX is 2^63, one too
  // many.
  EXPECT_EQ(Util::Long(V{std::string("9223372036854775807")}), INT64_MAX);
  EXPECT_EQ(Util::Long(V{3e18}), int64_t{3000000000000000000});
}

TEST(UtilNumbers, IntAndLongRejectBadValues) {
  // 2147483647.5 is a tie whose even neighbour is 2147483648, one past INT32_MAX. NaN and infinity
  // count as out of range too, not as invalid arguments.
  const V outOfInt[] = {V{2147483647.5}, V{-2147483649.0}, V{std::string("2147483648")},
                        V{int64_t{1} << 40}, V{std::nan("")}, V{std::numeric_limits<double>::infinity()}};
  for (const V& v : outOfInt) EXPECT_THROW(Util::Int(v), std::out_of_range);
  const V outOfLong[] = {V{9223372036854775808.0}, V{-1e19}, V{std::string("9223372036854775808")},
                         V{std::string("-9223372036854775809")}, V{std::string("99999999999999999999999")}};
  for (const V& v : outOfLong) EXPECT_THROW(Util::Long(v), std::out_of_range);
  // Malformed text throws another type than a number that is too large. Fractions and exponents
  // are refused in text, although a double such as 2.5 is rounded.
  for (const char* text : {"", " ", "abc", "1.5", "1e3", "12a", "--1", "0x10", "+", "1 2"}) {
    EXPECT_THROW(Util::Int(V{std::string(text)}), std::invalid_argument) << text;
    EXPECT_THROW(Util::Long(V{std::string(text)}), std::invalid_argument) << text;
  }
  try {
    Util::Int(V{std::string("abc")});
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Int: 'abc' is not a number");
  }
  try {
    Util::Long(V{1e30});
  } catch (const std::exception& e) {
    EXPECT_THAT(e.what(), HasSubstr("out of the range of a 64-bit integer"));
  }
}

TEST(UtilNumbers, FloatRoundsToTwoDecimals) {
  EXPECT_FLOAT_EQ(Util::Float(V{1.234}), 1.23f);
  EXPECT_FLOAT_EQ(Util::Float(V{1.236}), 1.24f);
  // 0.125 and 0.375 are exact in binary, so these are true ties at 12.5 and 37.5 hundredths.
  EXPECT_FLOAT_EQ(Util::Float(V{0.125}), 0.12f);  // half to even
  EXPECT_FLOAT_EQ(Util::Float(V{0.375}), 0.38f);
  EXPECT_FLOAT_EQ(Util::Float(V{std::string(" -3.14159 ")}), -3.14f);
  EXPECT_FLOAT_EQ(Util::Float(V{std::string("2e2")}), 200.0f);
  EXPECT_FLOAT_EQ(Util::Float(V{}), 0.0f);
  EXPECT_FLOAT_EQ(Util::Float(V{true}), 1.0f);
  // A double too large for float becomes infinity, where Int and Long would throw.
  EXPECT_TRUE(std::isinf(Util::Float(V{1e300})));
  EXPECT_THROW(Util::Float(V{std::string("1,5")}), std::invalid_argument);
  EXPECT_THROW(Util::Float(V{std::string("nan")}), std::invalid_argument);
  EXPECT_THROW(Util::Float(V{std::string(".")}), std::invalid_argument);
}

TEST(UtilNumbers, RandomRanges) {
  // A fixed seed gives the same draws on each run, so the sawMin check below cannot fail by chance
  // now and then.
  engine::Random::InitState(7);
  bool sawMin = false;
  for (int i = 0; i < 2000; ++i) {
    int32_t v = Util::Random(3, 6);
    EXPECT_GE(v, 3);
    // The upper bound is excluded for integers, but allowed for floats below.
    EXPECT_LT(v, 6);
    sawMin = sawMin || v == 3;
    float f = Util::Random(-1.0f, 1.0f);
    EXPECT_GE(f, -1.0f);
    EXPECT_LE(f, 1.0f);
  }
  EXPECT_TRUE(sawMin);
  EXPECT_EQ(Util::Random(5, 5), 5);
  EXPECT_EQ(Util::Random(2.5f, 2.5f), 2.5f);
  // The width of this range is 2^32 - 1, which overflows int32_t if max - min is computed in 32
  // bits.
  int32_t wide = Util::Random(INT32_MIN, INT32_MAX);
  EXPECT_LT(wide, INT32_MAX);
}

TEST(UtilText, Uid) {
  // The part after the last underscore counts; cutting at the first would give "role_12345".
  EXPECT_EQ(Util::Uid("s1_role_12345"), "12345");
  EXPECT_EQ(Util::Uid("12345"), "12345");
  EXPECT_EQ(Util::Uid("abc_"), "");
  EXPECT_EQ(Util::Uid(""), "");
}

TEST(UtilText, IsNumericClassifiesUnicodeNumbers) {
  struct Case {
    const char* text;
    bool numeric;
  };
  const Case cases[] = {
      {"", false},          {"0123", true},        {"12.5", false},      {"-1", false},
      {"+1", false},        {"1 2", false},        {"abc", false},       {"٣٤٥", true},  // Arabic-Indic digits
      {"१२", true},          // Devanagari
      {"½²", true},         // No: vulgar fraction, superscript
      {"Ⅻ", true},          // Nl: Roman numeral
      {"一二", false},        // CJK numerals are letters (Lo)
      {"𝟘𝟙", true},          // mathematical double-struck digits (outside the BMP)
      {"\xFF", false},      {"1\xC3", false},  // not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(Util::IsNumeric(c.text), c.numeric) << c.text;
}

TEST(UtilText, CountsAndSizes) {
  EXPECT_EQ(Util::CalcStringCount(""), 0);
  // The count is of UTF-8 bytes, not characters: 1 for the letter and 3 for the Chinese one.
  EXPECT_EQ(Util::CalcStringCount("a中"), 4);
  struct Case {
    int64_t size;
    const char* text;
  };
  // The unit is chosen before rounding: 1048575 is below 1 MB, so it stays in KB and prints as
  // 1024.00. G is the largest unit, hence 5120.00 G.
  const Case cases[] = {{0, "0.00 B"},           {512, "512.00 B"},         {1023, "1023.00 B"},
                        {1024, "1.00 KB"},       {1536, "1.50 KB"},         {1048575, "1024.00 KB"},
                        {1048576, "1.00 MB"},    {1073741823, "1024.00 MB"}, {1073741824, "1.00 G"},
                        {5ll << 40, "5120.00 G"}, {-5, "-5.00 B"}};
  for (const Case& c : cases) EXPECT_EQ(Util::CountSize(c.size), c.text) << c.size;
}

TEST(UtilText, HandleTypeFullName) {
  EXPECT_EQ(Util::HandleTypeFullName(
                "System.Collections.Generic.List`1[[System.Int32, mscorlib, Version=4.0.0.0, Culture=neutral, "
                "PublicKeyToken=b77a5c561934e089]], mscorlib, Version=4.0.0.0, Culture=neutral, "
                "PublicKeyToken=b77a5c561934e089"),
            "System.Collections.Generic.List`1[[System.Int32]]");
  // An assembly name other than mscorlib stays; just the comma goes.
  EXPECT_EQ(Util::HandleTypeFullName("Game.Foo, Game.Core"), "Game.Foo Game.Core");
  EXPECT_EQ(Util::HandleTypeFullName("A.B"), "A.B");
  EXPECT_EQ(Util::HandleTypeFullName(""), "");
  EXPECT_EQ(Util::HandleTypeFullName("X,,Y"), "XY");
}

TEST(UtilLog, WritesOnlyWhileDebugLogIsOn) {
  AppConst::bDebugLog = true;
  // Emptying the log first means that a line found below was written by this test.
  engine::Log::ClearEntries();
  Util::Log("util info line");
  Util::LogWarning("util warning line");
  Util::LogError("util error line");
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Info, "util info line"));
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Warning, "util warning line"));
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "util error line"));
  AppConst::bDebugLog = false;
  engine::Log::ClearEntries();
  Util::Log("dropped");
  Util::LogWarning("dropped");
  Util::LogError("dropped");
  EXPECT_TRUE(engine::Log::Entries().empty());
  AppConst::bDebugLog = true;
}

TEST(UtilPrefsKey, GetKeyRules) {
  AppConst::ResetForTests();
  // The double underscore encloses an empty user id.
  EXPECT_EQ(Util::GetKey("volume"), "demo__volume");
  EXPECT_EQ(Util::GetKey("volume", ""), "demo__volume");
  EXPECT_EQ(Util::GetKey("volume", "u7"), "demo_u7_volume");
  AppConst::UserId = "42";
  EXPECT_EQ(Util::GetKey("volume"), "demo_42_volume");
  // An explicit empty user is kept as empty, while leaving the argument out falls back to
  // AppConst::UserId.
  EXPECT_EQ(Util::GetKey("volume", ""), "demo__volume");
  AppConst::AppName = "other";  // the prefix keeps its initial value
  EXPECT_EQ(Util::GetKey("k"), "demo_42_k");
  AppConst::ResetForTests();
}

}  // namespace
}  // namespace GameHost

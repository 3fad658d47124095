/*
 * Decodes and encodes Unicode text by hand, with one code point as the common currency.
 * NextCodePoint reads UTF-8 and feeds ToAscii, while the UTF-16 and UTF-32 converters assemble
 * code units with ReadUnit and write them through AppendUtf8. Bad input never stops a conversion:
 * the reader returns kReplacement and moves on, and the writer swaps in kReplacement for values
 * that UTF-8 may not carry. IsNumber stands apart and searches a constant table. The functions
 * share no mutable state.
 */
#include "util/UnicodeText.h"

#include <algorithm>
#include <iterator>

namespace GameHost::unicode {

namespace {

// Both ends are inclusive, so a single code point has first equal to last. IsNumber searches the
// table by halves, so entries must stay in ascending order and must not overlap.
struct Range {
  char32_t first;
  char32_t last;
};

// Code point ranges of the general categories Nd, Nl and No (Unicode 14.0), sorted.
constexpr Range kNumberRanges[] = {
    {0x30, 0x39}, {0xB2, 0xB3}, {0xB9, 0xB9}, {0xBC, 0xBE}, {0x660, 0x669}, {0x6F0, 0x6F9},
    {0x7C0, 0x7C9}, {0x966, 0x96F}, {0x9E6, 0x9EF}, {0x9F4, 0x9F9}, {0xA66, 0xA6F}, {0xAE6, 0xAEF},
    {0xB66, 0xB6F}, {0xB72, 0xB77}, {0xBE6, 0xBF2}, {0xC66, 0xC6F}, {0xC78, 0xC7E}, {0xCE6, 0xCEF},
    {0xD58, 0xD5E}, {0xD66, 0xD78}, {0xDE6, 0xDEF}, {0xE50, 0xE59}, {0xED0, 0xED9}, {0xF20, 0xF33},
    {0x1040, 0x1049}, {0x1090, 0x1099}, {0x1369, 0x137C}, {0x16EE, 0x16F0}, {0x17E0, 0x17E9},
    {0x17F0, 0x17F9}, {0x1810, 0x1819}, {0x1946, 0x194F}, {0x19D0, 0x19DA}, {0x1A80, 0x1A89},
    {0x1A90, 0x1A99}, {0x1B50, 0x1B59}, {0x1BB0, 0x1BB9}, {0x1C40, 0x1C49}, {0x1C50, 0x1C59},
    {0x2070, 0x2070}, {0x2074, 0x2079}, {0x2080, 0x2089}, {0x2150, 0x2182}, {0x2185, 0x2189},
    {0x2460, 0x249B}, {0x24EA, 0x24FF}, {0x2776, 0x2793}, {0x2CFD, 0x2CFD}, {0x3007, 0x3007},
    {0x3021, 0x3029}, {0x3038, 0x303A}, {0x3192, 0x3195}, {0x3220, 0x3229}, {0x3248, 0x324F},
    {0x3251, 0x325F}, {0x3280, 0x3289}, {0x32B1, 0x32BF}, {0xA620, 0xA629}, {0xA6E6, 0xA6EF},
    {0xA830, 0xA835}, {0xA8D0, 0xA8D9}, {0xA900, 0xA909}, {0xA9D0, 0xA9D9}, {0xA9F0, 0xA9F9},
    {0xAA50, 0xAA59}, {0xABF0, 0xABF9}, {0xFF10, 0xFF19}, {0x10107, 0x10133}, {0x10140, 0x10178},
    {0x1018A, 0x1018B}, {0x102E1, 0x102FB}, {0x10320, 0x10323}, {0x10341, 0x10341},
    {0x1034A, 0x1034A}, {0x103D1, 0x103D5}, {0x104A0, 0x104A9}, {0x10858, 0x1085F},
    {0x10879, 0x1087F}, {0x108A7, 0x108AF}, {0x108FB, 0x108FF}, {0x10916, 0x1091B},
    {0x109BC, 0x109BD}, {0x109C0, 0x109CF}, {0x109D2, 0x109FF}, {0x10A40, 0x10A48},
    {0x10A7D, 0x10A7E}, {0x10A9D, 0x10A9F}, {0x10AEB, 0x10AEF}, {0x10B58, 0x10B5F},
    {0x10B78, 0x10B7F}, {0x10BA9, 0x10BAF}, {0x10CFA, 0x10CFF}, {0x10D30, 0x10D39},
    {0x10E60, 0x10E7E}, {0x10F1D, 0x10F26}, {0x10F51, 0x10F54}, {0x10FC5, 0x10FCB},
    {0x11052, 0x1106F}, {0x110F0, 0x110F9}, {0x11136, 0x1113F}, {0x111D0, 0x111D9},
    {0x111E1, 0x111F4}, {0x112F0, 0x112F9}, {0x11450, 0x11459}, {0x114D0, 0x114D9},
    {0x11650, 0x11659}, {0x116C0, 0x116C9}, {0x11730, 0x1173B}, {0x118E0, 0x118F2},
    {0x11950, 0x11959}, {0x11C50, 0x11C6C}, {0x11D50, 0x11D59}, {0x11DA0, 0x11DA9},
    {0x11FC0, 0x11FD4}, {0x12400, 0x1246E}, {0x16A60, 0x16A69}, {0x16AC0, 0x16AC9},
    {0x16B50, 0x16B59}, {0x16B5B, 0x16B61}, {0x16E80, 0x16E96}, {0x1D2E0, 0x1D2F3},
    {0x1D360, 0x1D378}, {0x1D7CE, 0x1D7FF}, {0x1E140, 0x1E149}, {0x1E2F0, 0x1E2F9},
    {0x1E8C7, 0x1E8CF}, {0x1E950, 0x1E959}, {0x1EC71, 0x1ECAB}, {0x1ECAD, 0x1ECAF},
    {0x1ECB1, 0x1ECB4}, {0x1ED01, 0x1ED2D}, {0x1ED2F, 0x1ED3D}, {0x1F100, 0x1F10C},
    {0x1FBF0, 0x1FBF9},
};

// Continuation bytes have the bit pattern 10xxxxxx, that is 0x80 to 0xBF.
bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Builds the value from its most significant byte down, whichever end that byte is stored at.
// Little-endian 41 00 is read as 00, then 41, giving 0x0041. The caller must make sure that pos +
// width stays within bytes.
uint32_t ReadUnit(std::string_view bytes, size_t pos, size_t width, bool bigEndian) {
  uint32_t v = 0;
  for (size_t i = 0; i < width; ++i) {
    // The cast matters where char is signed: a byte such as 0xD8 would otherwise be negative and
    // set all the upper bits of v.
    auto b = static_cast<unsigned char>(bytes[pos + (bigEndian ? i : width - 1 - i)]);
    v = (v << 8) | b;
  }
  return v;
}

}  // namespace

// Requires pos < text.size(), since the lead byte is read unchecked. The lead byte gives the
// length and top bits, and each further byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
char32_t NextCodePoint(std::string_view text, size_t& pos, bool& valid) {
  auto lead = static_cast<unsigned char>(text[pos]);
  // The return value alone cannot signal an error, because a well-formed EF BF BD also decodes to
  // kReplacement.
  valid = false;
  size_t length = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    ++pos;
    valid = true;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    // Reached by a stray continuation byte (0x80 to 0xBF) and by 0xF8 to 0xFF, none of which can
    // start a sequence.
    ++pos;
    return kReplacement;
  }
  // Must come before the loop, which indexes up to pos + length - 1.
  if (pos + length > text.size()) {
    ++pos;
    return kReplacement;
  }
  for (size_t i = 1; i < length; ++i) {
    auto b = static_cast<unsigned char>(text[pos + i]);
    if (!IsContinuation(b)) {
      // Stepping over the lead byte alone lets the rest be read afresh: E2 82 41 yields two
      // replacements and then "A".
      ++pos;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // The bit patterns alone let these through: C0 80 decodes to 0, below the two-byte minimum of
  // 0x80, and ED A0 80 to the surrogate 0xD800.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += length;
  valid = true;
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  // Replacing before the length is chosen sends such values down the three-byte branch, so the
  // output stays well-formed.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string ToAscii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    bool valid = false;
    char32_t cp = NextCodePoint(text, pos, valid);
    // The valid flag can be ignored, as kReplacement is itself above 0x7F and becomes "?". C3 A9
    // is one character and gives one "?".
    out.push_back(cp < 0x80 ? static_cast<char>(cp) : '?');
  }
  return out;
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos + 2 <= bytes.size()) {
    uint32_t unit = ReadUnit(bytes, pos, 2, bigEndian);
    pos += 2;
    // The second bounds check keeps a high surrogate at the very end from reading past the input.
    if (unit >= 0xD800 && unit <= 0xDBFF && pos + 2 <= bytes.size()) {
      uint32_t low = ReadUnit(bytes, pos, 2, bigEndian);
      // When the second unit is not a low surrogate, pos has not moved past it, so it is decoded
      // on its own next round.
      if (low >= 0xDC00 && low <= 0xDFFF) {
        pos += 2;
        // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        continue;
      }
    }
    AppendUtf8(out, unit);  // an unpaired surrogate becomes U+FFFD there
  }
  if (pos < bytes.size()) AppendUtf8(out, kReplacement);
  return out;
}

std::string Utf32ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  size_t pos = 0;
  for (; pos + 4 <= bytes.size(); pos += 4) AppendUtf8(out, ReadUnit(bytes, pos, 4, bigEndian));
  // One to three leftover bytes produce a single replacement, not one each.
  if (pos < bytes.size()) AppendUtf8(out, kReplacement);
  return out;
}

bool IsNumber(char32_t cp) {
  // Finds the first range starting after cp, so only the one before it can contain cp. For 0xB5
  // that is 0xB2 to 0xB3, which ends too early; for 0x30 and above there is always a range before.
  auto it = std::upper_bound(std::begin(kNumberRanges), std::end(kNumberRanges), cp,
                             [](char32_t v, const Range& r) { return v < r.first; });
  return it != std::begin(kNumberRanges) && cp <= std::prev(it)->last;
}

}  // namespace GameHost::unicode

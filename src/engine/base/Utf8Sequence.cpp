/*
 * Decodes no characters, only measures sequences: the validity check skips ASCII runs in bulk and
 * examines one sequence at each other byte.
 */
#include "engine/base/Utf8Sequence.h"

namespace engine::utf8 {

size_t SequenceAt(const uint8_t* p, size_t n, bool& valid) {
  uint8_t b = p[0];
  valid = true;
  if (b < 0x80) return 1;
  size_t need;
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    need = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 3;
    // The narrowed second byte rules out overlong forms (E0, F0), surrogates (ED) and values above
    // U+10FFFF (F4).
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    valid = false;
    return 1;
  }
  for (size_t i = 1; i < need; ++i) {
    // For E2 82 41 this stops at i = 2, so the caller resumes at 41.
    if (i >= n || p[i] < (i == 1 ? lo : 0x80) || p[i] > (i == 1 ? hi : 0xBF)) {
      valid = false;
      return i;
    }
  }
  return need;
}

bool IsValid(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  size_t n = text.size(), i = 0;
  while (i < n) {
    i += AsciiPrefix(p + i, n - i);
    if (i == n) break;
    bool valid;
    i += SequenceAt(p + i, n - i, valid);
    if (!valid) return false;
  }
  return true;
}

}  // namespace engine::utf8

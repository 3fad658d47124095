#include "util/Utf8Text.h"

#include <cstring>

namespace GameHost::Utf8 {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at p (valid = true), or of the maximal invalid
// subpart there (valid = false, at least 1).
size_t Sequence(const uint8_t* p, size_t n, bool& valid) {
  uint8_t b = p[0];
  valid = true;
  if (b < 0x80) return 1;
  size_t need;
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    need = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 3;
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
    if (i >= n || p[i] < (i == 1 ? lo : 0x80) || p[i] > (i == 1 ? hi : 0xBF)) {
      valid = false;
      return i;
    }
  }
  return need;
}

// Length of the leading run of ASCII bytes, eight at a time.
size_t AsciiPrefix(const uint8_t* p, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t chunk;
    std::memcpy(&chunk, p + i, 8);
    if (chunk & 0x8080808080808080ull) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

}  // namespace

bool IsValid(std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t n = bytes.size(), i = 0;
  while (i < n) {
    i += AsciiPrefix(p + i, n - i);
    if (i == n) break;
    bool valid;
    i += Sequence(p + i, n - i, valid);
    if (!valid) return false;
  }
  return true;
}

void AppendSanitized(std::string& out, std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t n = bytes.size(), i = 0;
  out.reserve(out.size() + n);
  while (i < n) {
    size_t run = AsciiPrefix(p + i, n - i);
    out.append(reinterpret_cast<const char*>(p + i), run);
    i += run;
    if (i == n) break;
    bool valid;
    size_t len = Sequence(p + i, n - i, valid);
    if (valid)
      out.append(reinterpret_cast<const char*>(p + i), len);
    else
      out.append(kReplacement);
    i += len;
  }
}

std::string Sanitized(std::string_view text) {
  std::string out;
  AppendSanitized(out, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  return out;
}

}  // namespace GameHost::Utf8

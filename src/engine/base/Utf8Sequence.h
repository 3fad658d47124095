#pragma once
// The one UTF-8 sequence check of the host: the log's excerpts (Log.h) and the
// utilities' UTF-8 helpers (util/Utf8Text.h) walk raw bytes with it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace engine::utf8 {

// Length of the well-formed sequence at p (valid = true), or of the maximal invalid
// subpart there (valid = false, at least 1), as the Unicode standard defines them.
// n > 0 bytes are readable at p.
size_t SequenceAt(const uint8_t* p, size_t n, bool& valid);

// Whether every byte of `text` belongs to a well-formed sequence.
bool IsValid(std::string_view text);

// Length of the leading run of ASCII bytes, eight at a time.
inline size_t AsciiPrefix(const uint8_t* p, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t chunk;
    std::memcpy(&chunk, p + i, 8);
    if (chunk & 0x8080808080808080ull) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

}  // namespace engine::utf8

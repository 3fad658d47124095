/*
 * Checks and repairs UTF-8 by handing the byte-level work to the engine's sequence helpers, with
 * Sanitized a wrapper that collects AppendSanitized's output in a new string.
 */
#include "util/Utf8Text.h"

#include "engine/base/Utf8Sequence.h"

namespace GameHost::Utf8 {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

using engine::utf8::AsciiPrefix;
using engine::utf8::SequenceAt;

}  // namespace

bool IsValid(std::span<const uint8_t> bytes) {
  return engine::utf8::IsValid(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void AppendSanitized(std::string& out, std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t n = bytes.size(), i = 0;
  out.reserve(out.size() + n);
  // Copies a run of ASCII in one append, then handles one other sequence, so both steps must move
  // i forward.
  while (i < n) {
    size_t run = AsciiPrefix(p + i, n - i);
    out.append(reinterpret_cast<const char*>(p + i), run);
    i += run;
    // Text ending in ASCII stops here, before SequenceAt is given zero bytes.
    if (i == n) break;
    bool valid;
    size_t len = SequenceAt(p + i, n - i, valid);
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

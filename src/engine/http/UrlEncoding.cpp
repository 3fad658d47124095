/*
 * Looks at single bytes, not characters, so a letter that UTF-8 stores in two bytes becomes two
 * escapes.
 */
#include "engine/http/UrlEncoding.h"

namespace engine {

std::string PercentEncode(std::string_view text, bool keepSlash) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, so that bytes from 128 up give a digit index of 8 to 15, not a negative one.
  for (unsigned char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '~' || (keepSlash && c == '/');
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // A space is 32: 32 >> 4 is 2 and 32 & 15 is 0, giving "%20".
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out;
}

}  // namespace engine

#pragma once
// Lower-case hex of a byte string, for comparing cipher and digest outputs in tests.
#include <cstdio>
#include <string>
#include <string_view>

namespace testsupport {

inline std::string Hex(std::string_view bytes) {
  std::string out;
  char buf[3];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

}  // namespace testsupport

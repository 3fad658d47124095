/*
 * Converts both ways between bytes and space-separated hex text, so that tests can state and
 * compare packets as readable text.
 */
#pragma once
// Byte vectors written as hex text ("FF 00 1A") in the codec tests.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline std::string Hex(std::span<const uint8_t> bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ' ';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

inline std::string Hex(std::string_view bytes) {
  return Hex(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Pairs up hex digits of either case and skips every other character, so spacing is free; a last
// digit without a partner is dropped: "0A 1" gives only 0A.
inline std::vector<uint8_t> Bytes(std::string_view hex) {
  std::vector<uint8_t> out;
  int nibble = -1;
  for (char c : hex) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<uint8_t>(nibble * 16 + v));
      nibble = -1;
    }
  }
  return out;
}

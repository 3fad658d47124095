#pragma once
// Small helpers of the HTTP and download tests: a file's whole bytes, and the MD5 of
// bytes as lower-case hex (the host's own digest function).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/base/Digest.h"

namespace testsupport {

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string Md5Hex(const std::string& bytes) { return engine::Md5Hex(bytes); }

}  // namespace testsupport

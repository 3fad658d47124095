/*
 * Computes file and text digests and compares them with listed hex values. DigestFile streams a
 * file through one or two hashers and raises on any failure, while the Matches functions reduce
 * the outcome to a bool.
 */
#include "hotupdate/FileDigest.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "hotupdate/UpdateLists.h"
#include "util/Digest.h"

namespace GameHost::hotupdate {

bool SameHexDigest(std::string_view actual, std::string_view expected) {
  expected = engine::AsciiTrim(expected);
  // Equal lengths keep expected[i] in range below. Two empty strings count as equal.
  if (actual.size() != expected.size()) return false;
  for (size_t i = 0; i < actual.size(); ++i) {
    char c = expected[i];
    // Only the expected side is lowered, so `actual` must already be lower case: "ab" matches " AB
    // ", but "AB" never matches "ab".
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (c != actual[i]) return false;
  }
  return true;
}

namespace {

constexpr size_t kChunk = 1 << 20;

// Closes the descriptor on every way out, including the exceptions raised by fail.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

FileDigests DigestFile(const std::filesystem::path& file, bool withSha256, const std::atomic<bool>* cancel) {
  // Always throws; the return type only lets callers write `return fail(...)`.
  auto fail = [&](const std::string& why) -> FileDigests {
    throw std::runtime_error("cannot digest " + file.string() + ": " + why);
  };
  Fd in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return fail(std::strerror(errno));
  Digest md5(EVP_md5());
  std::optional<Digest> sha;
  if (withSha256) sha.emplace(EVP_sha256());
  std::vector<char> buffer(kChunk);
  while (true) {
    // Checked before each read, so a cancel takes effect after at most one 1 MiB piece.
    if (cancel && cancel->load(std::memory_order_relaxed)) return fail("cancelled");
    ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
    // A signal interrupted the read before any data arrived; nothing was hashed, so the read is
    // simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) break;
    const std::string_view piece(buffer.data(), static_cast<size_t>(n));
    try {
      md5.Update(piece);
      if (sha) sha->Update(piece);
    } catch (const std::runtime_error& e) {
      return fail(e.what());
    }
  }
  FileDigests out;
  out.md5 = md5.FinishHex();
  if (sha) out.sha256 = sha->FinishHex();
  return out;
}

std::string Sha256Hex(std::string_view bytes) {
  Digest sha(EVP_sha256());
  sha.Update(bytes);
  return sha.FinishHex();
}

bool Sha256Matches(std::string_view bytes, std::string_view expectedHex) {
  return SameHexDigest(Sha256Hex(bytes), expectedHex);
}

bool FileSha256Matches(const std::filesystem::path& file, std::string_view expectedHex) {
  try {
    return SameHexDigest(DigestFile(file, true).sha256, expectedHex);
  } catch (const std::runtime_error&) {
    // A missing or unreadable file counts as a mismatch.
    return false;
  }
}

}  // namespace GameHost::hotupdate

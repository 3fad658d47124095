#include "hotupdate/FileDigest.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "hotupdate/UpdateLists.h"

namespace GameHost::hotupdate {

namespace {

constexpr size_t kChunk = 1 << 20;

struct ContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

Context NewContext(const EVP_MD* md) {
  Context ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
    throw std::runtime_error("digest not available from the crypto library");
  return ctx;
}

std::string Finish(EVP_MD_CTX* ctx) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx, digest, &size) != 1) throw std::runtime_error("digest failed");
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (unsigned i = 0; i < size; ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
  return out;
}

}  // namespace

bool SameHexDigest(std::string_view actual, std::string_view expected) {
  expected = TrimText(expected);
  if (actual.size() != expected.size()) return false;
  for (size_t i = 0; i < actual.size(); ++i) {
    char c = expected[i];
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (c != actual[i]) return false;
  }
  return true;
}

namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

FileDigests DigestFile(const std::filesystem::path& file, bool withSha256, const std::atomic<bool>* cancel) {
  auto fail = [&](const std::string& why) -> FileDigests {
    throw std::runtime_error("cannot digest " + file.string() + ": " + why);
  };
  Fd in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return fail(std::strerror(errno));
  Context md5 = NewContext(EVP_md5());
  Context sha = withSha256 ? NewContext(EVP_sha256()) : Context();
  std::vector<char> buffer(kChunk);
  while (true) {
    if (cancel && cancel->load(std::memory_order_relaxed)) return fail("cancelled");
    ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) break;
    if (EVP_DigestUpdate(md5.get(), buffer.data(), static_cast<size_t>(n)) != 1 ||
        (sha && EVP_DigestUpdate(sha.get(), buffer.data(), static_cast<size_t>(n)) != 1))
      return fail("digest failed");
  }
  FileDigests out;
  out.md5 = Finish(md5.get());
  if (sha) out.sha256 = Finish(sha.get());
  return out;
}

std::string Sha256Hex(std::string_view bytes) {
  Context sha = NewContext(EVP_sha256());
  if (EVP_DigestUpdate(sha.get(), bytes.data(), bytes.size()) != 1) throw std::runtime_error("digest failed");
  return Finish(sha.get());
}

bool Sha256Matches(std::string_view bytes, std::string_view expectedHex) {
  return SameHexDigest(Sha256Hex(bytes), expectedHex);
}

bool FileSha256Matches(const std::filesystem::path& file, std::string_view expectedHex) {
  try {
    return SameHexDigest(DigestFile(file, true).sha256, expectedHex);
  } catch (const std::runtime_error&) {
    return false;
  }
}

}  // namespace GameHost::hotupdate

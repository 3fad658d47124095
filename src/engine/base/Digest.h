#pragma once
// Message digests on OpenSSL libcrypto: MD5 and SHA-256 of bytes, of bytes fed in
// pieces and of files, as lower-case hexadecimal digits. The one digest code of the
// host: the packer writes these digests, the downloader and the update check them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/types.h>

namespace engine {

enum class DigestKind { Md5, Sha256 };

// One running digest, fed in pieces.
class Digest {
 public:
  // Throws std::runtime_error when the crypto library cannot start the digest.
  explicit Digest(DigestKind kind);

  // Throws std::runtime_error when the library fails.
  void Update(std::string_view bytes);
  // The raw digest bytes; the digest starts over afterwards.
  std::string Finish();
  // The digest as lower-case hexadecimal digits; the digest starts over afterwards.
  std::string FinishHex();
  // Forgets the bytes fed so far.
  void Restart();

 private:
  struct ContextFree {
    void operator()(EVP_MD_CTX* ctx) const;
  };
  DigestKind kind_;
  std::unique_ptr<EVP_MD_CTX, ContextFree> ctx_;
};

// Bytes as lower-case hexadecimal digits, two a byte.
std::string LowerHex(std::string_view bytes);
std::string Md5Hex(std::string_view bytes);
std::string Sha256Hex(std::string_view bytes);

// The digests a content list records for a file.
struct ContentDigests {
  std::string md5;
  std::string sha256;  // empty unless asked for
  uint64_t size = 0;   // bytes digested
};

// MD5 and, when asked, SHA-256 of the same bytes fed once.
class ContentDigester {
 public:
  explicit ContentDigester(bool withSha256);
  void Update(std::string_view bytes);
  // The digests of the bytes so far; the digester starts over afterwards.
  ContentDigests Finish();
  void Restart();

 private:
  Digest md5_;
  std::optional<Digest> sha256_;
  uint64_t size_ = 0;
};

// The file's digests, read once in large pieces. Only a regular file of at most `limit`
// bytes is read (engine/base/RegularFile.h); throws FileReadError otherwise, and when
// `cancel` is given and set during the read ("cancelled").
ContentDigests DigestFile(const std::filesystem::path& file, bool withSha256, size_t limit = SIZE_MAX,
                          const std::atomic<bool>* cancel = nullptr);

// A computed lower-case hex digest against an expected one (any letter case, white space
// around it allowed).
bool SameHexDigest(std::string_view actual, std::string_view expected);
bool Sha256Matches(std::string_view bytes, std::string_view expectedHex);
// False as well when the file cannot be read.
bool FileSha256Matches(const std::filesystem::path& file, std::string_view expectedHex);

}  // namespace engine

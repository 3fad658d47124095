#pragma once
// One running message digest on OpenSSL libcrypto (MD5, SHA-256, ...), fed in pieces.
#include <memory>
#include <string>
#include <string_view>

#include <openssl/evp.h>

namespace GameHost {

class Digest {
 public:
  // Throws std::runtime_error when the crypto library cannot start the digest.
  explicit Digest(const EVP_MD* md);

  // Throws std::runtime_error when the library fails.
  void Update(std::string_view bytes);
  // The raw digest bytes; the digest is spent afterwards.
  std::string Finish();
  // The digest as lower-case hexadecimal digits; the digest is spent afterwards.
  std::string FinishHex();

 private:
  struct ContextFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
  };
  std::unique_ptr<EVP_MD_CTX, ContextFree> ctx_;
};

// Bytes as lower-case hexadecimal digits, two a byte.
std::string LowerHex(std::string_view bytes);

}  // namespace GameHost

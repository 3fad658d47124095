/*
 * Wraps an OpenSSL digest context: it is started on construction, fed any number of times and
 * finished once, as raw bytes or as hex text.
 */
#include "util/Digest.h"

#include <stdexcept>

namespace GameHost {

Digest::Digest(const EVP_MD* md) : ctx_(EVP_MD_CTX_new()) {
  // A failed allocation leaves a null context, and the short circuit keeps it from OpenSSL.
  if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), md, nullptr) != 1)
    throw std::runtime_error(std::string(md ? EVP_MD_get0_name(md) : "digest") +
                             " is not available from the crypto library");
}

void Digest::Update(std::string_view bytes) {
  if (EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) != 1) throw std::runtime_error("digest failed");
}

std::string Digest::Finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx_.get(), digest, &size) != 1) throw std::runtime_error("digest failed");
  // Built with an explicit length, as a digest may contain zero bytes.
  return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string Digest::FinishHex() { return LowerHex(Finish()); }

std::string LowerHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Without the cast a byte such as 0xAF could be negative and index outside the digits.
    const auto byte = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kDigits[byte >> 4];
    out[2 * i + 1] = kDigits[byte & 0x0F];
  }
  return out;
}

}  // namespace GameHost

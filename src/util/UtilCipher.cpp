// DES (CBC, ANSI X.923 padding) on OpenSSL, and the AES text pair. Single DES lives in
// OpenSSL's legacy provider, which is loaded once, together with the default provider
// (loading any provider explicitly stops the default one from being loaded implicitly).
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include "util/AESEncryption.h"
#include "util/UnicodeText.h"
#include "util/Util.h"

namespace GameHost {

namespace {

constexpr size_t kDesBlock = 8;

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// The DES-CBC cipher, fetched once; null when the legacy provider is missing.
const EVP_CIPHER* DesCbc() {
  static const EVP_CIPHER* cipher = [] {
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    return EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr);
  }();
  return cipher;
}

// The key text as ASCII bytes (a non-ASCII character counts as "?"), which must be 8.
std::string DesKey(std::string_view key, const char* operation) {
  std::string ascii = unicode::ToAscii(key);
  if (ascii.size() != kDesBlock)
    throw std::invalid_argument(std::string(operation) + ": the key must be 8 characters, got " +
                                std::to_string(ascii.size()));
  return ascii;
}

// One DES-CBC pass without OpenSSL's own padding; the caller feeds whole blocks.
class DesPass {
 public:
  DesPass(bool encrypt, const std::string& key, const char* operation) : operation_(operation) {
    const EVP_CIPHER* cipher = DesCbc();
    if (!cipher)
      throw std::runtime_error(operation_ + ": DES is not available (the crypto library's legacy provider could not be loaded)");
    auto keyBytes = reinterpret_cast<const unsigned char*>(key.data());
    if (!ctx_ || EVP_CipherInit_ex(ctx_.get(), cipher, nullptr, keyBytes, keyBytes, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx_.get(), 0) != 1)
      throw std::runtime_error(operation_ + ": the cipher could not be set up");
  }

  void Update(const uint8_t* in, size_t size, uint8_t* out) {
    // EVP_CipherUpdate takes an int length; large inputs go in pieces.
    constexpr size_t kPiece = size_t{1} << 30;
    for (size_t done = 0; done < size;) {
      size_t piece = std::min(kPiece, size - done);
      int written = 0;
      if (EVP_CipherUpdate(ctx_.get(), out + done, &written, in + done, static_cast<int>(piece)) != 1 ||
          static_cast<size_t>(written) != piece)
        throw std::runtime_error(operation_ + ": the cipher failed");
      done += piece;
    }
  }

  void Finish() {
    unsigned char rest[kDesBlock];
    int tail = 0;
    if (EVP_CipherFinal_ex(ctx_.get(), rest, &tail) != 1 || tail != 0)
      throw std::runtime_error(operation_ + ": the cipher failed");
  }

 private:
  std::string operation_;
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> ctx_{EVP_CIPHER_CTX_new()};
};

}  // namespace

std::vector<uint8_t> Util::DESEncrypt(std::span<const uint8_t> SourceText, std::string_view key) {
  std::string k = DesKey(key, "DESEncrypt");
  // ANSI X.923: zero bytes, then the padding length in the last byte; always 1 to 8 bytes.
  size_t whole = SourceText.size() / kDesBlock * kDesBlock;
  size_t pad = kDesBlock - (SourceText.size() - whole);
  std::vector<uint8_t> out(whole + kDesBlock);
  uint8_t last[kDesBlock] = {};
  std::copy(SourceText.begin() + static_cast<std::ptrdiff_t>(whole), SourceText.end(), last);
  last[kDesBlock - 1] = static_cast<uint8_t>(pad);
  DesPass pass(true, k, "DESEncrypt");
  pass.Update(SourceText.data(), whole, out.data());
  pass.Update(last, kDesBlock, out.data() + whole);
  pass.Finish();
  return out;
}

std::vector<uint8_t> Util::DESDecrypt(std::span<const uint8_t> DecryptText, std::string_view sKey) {
  std::string k = DesKey(sKey, "DESDecrypt");
  if (DecryptText.empty() || DecryptText.size() % kDesBlock != 0)
    throw std::invalid_argument("DESDecrypt: the cipher text length must be a non-zero multiple of 8, got " +
                                std::to_string(DecryptText.size()));
  std::vector<uint8_t> out(DecryptText.size());
  DesPass pass(false, k, "DESDecrypt");
  pass.Update(DecryptText.data(), DecryptText.size(), out.data());
  pass.Finish();
  size_t pad = out.back();
  bool ok = pad >= 1 && pad <= kDesBlock;
  for (size_t i = out.size() - pad; ok && i + 1 < out.size(); ++i) ok = out[i] == 0;
  if (!ok) throw std::invalid_argument("DESDecrypt: the padding is invalid (wrong key or damaged data)");
  out.resize(out.size() - pad);
  return out;
}

std::string Util::AESEncode(std::optional<std::string_view> message, int32_t type, std::optional<std::string_view> key,
                            std::optional<std::string_view> IVVector, int32_t BlockSize) {
  return EncryptionExtension::AESEncryption::AESEncryptedString(type, message, key, IVVector, BlockSize);
}

std::string Util::AESDecode(std::optional<std::string_view> message, int32_t type, std::optional<std::string_view> key,
                            std::optional<std::string_view> IVVector, int32_t BlockSize) {
  return EncryptionExtension::AESEncryption::AESDecryptString(type, message, key, IVVector, BlockSize);
}

}  // namespace GameHost

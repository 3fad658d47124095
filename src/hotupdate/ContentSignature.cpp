/*
 * Checks an Ed25519 signature over the list's bytes with OpenSSL. The key setting is read first,
 * the signature is then brought to 64 raw bytes, and the list is verified last; a step that
 * reports failure returns early with its own reason while `ok` is still false. Key and signature
 * texts share one decoder, which tells hex from Base64 by the decoded length. The OpenSSL objects
 * sit in unique_ptrs, so early returns free them.
 */
#include "hotupdate/ContentSignature.h"

#include <memory>
#include <optional>
#include <vector>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "hotupdate/UpdateLists.h"

namespace GameHost::hotupdate {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One odd digit or foreign character rejects the whole text. "4a" becomes 4 * 16 + 10 = 74. Empty
// text gives an empty string, which the size check in DecodeFixed then turns away.
std::optional<std::string> FromHex(std::string_view s) {
  if (s.size() % 2) return std::nullopt;
  std::string out(s.size() / 2, '\0');
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = HexValue(s[2 * i]), lo = HexValue(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::optional<std::string> FromBase64(std::string_view s) {
  // Base64 comes in groups of four characters. The upper limit of 65536 also keeps the cast to int
  // in range.
  if (s.empty() || s.size() % 4 || s.size() > (1 << 16)) return std::nullopt;
  std::vector<unsigned char> out(s.size() / 4 * 3);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
  if (n < 0) return std::nullopt;
  size_t size = static_cast<size_t>(n);
  // A 32-byte key is 44 characters with one '=': 33 bytes come out and one is taken off. A 64-byte
  // signature is 88 characters with two: 66 become 64.
  for (size_t i = s.size(); i > 0 && s[i - 1] == '='; --i) --size;  // DecodeBlock keeps padding bytes
  return std::string(reinterpret_cast<const char*>(out.data()), size);
}

// Raw bytes of exactly `size` from hex or Base64 text.
std::optional<std::string> DecodeFixed(std::string_view text, size_t size) {
  text = engine::AsciiTrim(text);
  // 64 hex digits are also well-formed Base64, but of 48 bytes, so the wanted size settles which
  // reading holds.
  if (auto hex = FromHex(text); hex && hex->size() == size) return hex;
  if (auto b64 = FromBase64(text); b64 && b64->size() == size) return b64;
  return std::nullopt;
}

Key ReadKey(std::string_view setting, std::string& reason) {
  setting = engine::AsciiTrim(setting);
  if (setting.starts_with("-----BEGIN")) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(setting.data(), static_cast<int>(setting.size())));
    Key key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // A PEM block can hold another type of key, such as RSA, so a successful read is not enough.
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
      reason = "contentPublicKey is not an Ed25519 public key";
      return nullptr;
    }
    return key;
  }
  auto raw = DecodeFixed(setting, 32);
  if (!raw) {
    reason = "contentPublicKey is not a 32-byte key in hex or Base64";
    return nullptr;
  }
  Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                      reinterpret_cast<const unsigned char*>(raw->data()), raw->size()));
  if (!key) reason = "contentPublicKey is not a usable Ed25519 key";
  return key;
}

}  // namespace

SignatureCheck VerifyFileListSignature(std::string_view fileList, std::string_view signatureFile,
                                       std::string_view publicKeySetting) {
  SignatureCheck check;
  Key key = ReadKey(publicKeySetting, check.reason);
  if (!key) return check;
  std::optional<std::string> signature;
  // Tested before any trimming, because a raw signature may begin or end with a byte that looks
  // like white space. The text forms are longer, 128 or 88 characters, so they cannot be mistaken
  // for it.
  if (signatureFile.size() == 64) signature = std::string(signatureFile);
  else signature = DecodeFixed(signatureFile, 64);
  if (!signature) {
    check.reason = "files.txt.sig is not a 64-byte Ed25519 signature";
    return check;
  }
  std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
  // No digest is named because Ed25519 does its own hashing; it also works only in one call over
  // the whole message.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    check.reason = "Ed25519 verification is not available from the crypto library";
    return check;
  }
  int verdict = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                                 signature->size(), reinterpret_cast<const unsigned char*>(fileList.data()),
                                 fileList.size());
  // Zero means a mismatch and other values mean errors, so the test is for exactly 1.
  check.ok = verdict == 1;
  if (!check.ok) check.reason = "files.txt does not match its signature files.txt.sig";
  return check;
}

}  // namespace GameHost::hotupdate

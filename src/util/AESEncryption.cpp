/*
 * Encrypts text to Base64 and decrypts it again with AES-128 from OpenSSL. Both directions first
 * collect the vector and the key, check the block size and pick the mode, then send the bytes
 * through one shared cipher routine. CBC and ECB leave the padding to OpenSSL, while CFB text is
 * padded before encryption and checked after decryption by hand, so the two sides must stay in
 * step. Failures detected here are thrown as AESError.
 */
#include "util/AESEncryption.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "engine/base/Format.h"
#include "engine/base/Settings.h"
#include "util/Utf8Text.h"

namespace EncryptionExtension {

namespace {

// The AES block length in bytes; a 128-bit key and the vector have the same length, so it serves
// for all three.
constexpr size_t kBlock = 16;

enum class Mode { CBC, ECB, CFB };

// An unlisted number is not an error: 0, 1 and 3 all select CBC.
Mode ModeOf(int type) { return type == 2 ? Mode::ECB : type == 4 ? Mode::CFB : Mode::CBC; }

const EVP_CIPHER* CipherOf(Mode mode) {
  switch (mode) {
    case Mode::ECB: return EVP_aes_128_ecb();
    case Mode::CFB: return EVP_aes_128_cfb128();
    default: return EVP_aes_128_cbc();
  }
}

// 16 bytes taken from a key or vector text, wiped when done.
struct Secret {
  std::array<unsigned char, kBlock> bytes{};
  // Runs on every way out of the caller, exceptions included. OPENSSL_cleanse is used because the
  // compiler may drop a plain memset on memory that is about to die.
  ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Fills `out` from the given text or, when that is missing or empty, from the setting; `what` only
// names the item in messages. The length is counted in bytes, not characters: six 3-byte
// characters make 18 bytes, and the cut at 16 falls inside the sixth.
void Take(Secret& out, std::optional<std::string_view> given, const char* setting, const char* what) {
  std::string text;
  if (given && !given->empty()) {
    text = std::string(*given);
  } else {
    text = engine::Settings::GetString(setting, "");
    if (text.empty()) throw AESError(engine::Format("The default AES {0} is not configured (setting {1}).", what, setting));
  }
  text = GameHost::Utf8::Sanitized(text);
  if (text.size() < kBlock) {
    // Cleansing overwrites the bytes but keeps the length, so the message below can still report
    // size().
    OPENSSL_cleanse(text.data(), text.size());
    throw AESError(engine::Format("The AES {0} must be at least 16 bytes long (UTF-8), not {1}.", what, text.size()));
  }
  std::copy_n(text.begin(), kBlock, out.bytes.begin());
  OPENSSL_cleanse(text.data(), text.size());
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }  // also wipes the key schedule
};

// One pass of the cipher over `in`; OpenSSL pads (CBC, ECB) unless `padding` is off.
std::vector<unsigned char> Run(bool encrypt, Mode mode, const Secret& key, const Secret& iv,
                               const std::vector<unsigned char>& in) {
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw AESError("AES: cannot create a cipher context.");
  // ECB has no chaining and takes no vector.
  const unsigned char* ivBytes = mode == Mode::ECB ? nullptr : iv.bytes.data();
  if (EVP_CipherInit_ex(ctx.get(), CipherOf(mode), nullptr, key.bytes.data(), ivBytes, encrypt ? 1 : 0) != 1)
    throw AESError("AES: cannot initialise the cipher.");
  EVP_CIPHER_CTX_set_padding(ctx.get(), mode == Mode::CFB ? 0 : 1);
  // One spare block, because padding can lengthen the output: 16 bytes of CBC plaintext become 32
  // bytes of ciphertext.
  std::vector<unsigned char> out(in.size() + kBlock);
  int n = 0, tail = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) != 1)
    throw AESError("AES: the cipher failed.");
  // When encrypting, this writes the padded last block; when decrypting, it checks and removes the
  // padding. It continues at `n`, behind what the update wrote.
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) != 1)
    throw AESError("AES: bad padding; the key, the vector or the mode does not match the ciphertext.");
  // Cut to the bytes really written: 32 bytes of ciphertext that hold a 20-byte text shrink to 20.
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

// The size is only checked; it has no effect on the cipher, whose block is fixed.
void CheckBlockSize(int blockSize) {
  if (blockSize != 128) throw AESError(engine::Format("AES block size {0} is not valid; AES allows only 128.", blockSize));
}

std::string Base64Encode(const std::vector<unsigned char>& bytes) {
  // Four characters for every three bytes begun: 16 bytes give 4 * (18 / 3) = 24. EVP_EncodeBlock
  // also writes a closing NUL, which lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Standard Base64 with '=' padding; white space between the characters is ignored.
std::vector<unsigned char> Base64Decode(std::string_view text) {
  std::string clean;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') clean += c;
  // At most two '=' count as padding. Any further one is left to the alphabet check below, which
  // rejects it.
  size_t pad = 0;
  while (pad < 2 && pad < clean.size() && clean[clean.size() - 1 - pad] == '=') ++pad;
  bool ok = clean.size() % 4 == 0;
  for (size_t i = 0; ok && i < clean.size() - pad; ++i) {
    char c = clean[i];
    ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
  }
  if (!ok) throw AESError("The input is not a valid Base-64 string.");
  std::vector<unsigned char> out(clean.size() / 4 * 3);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) throw AESError("The input is not a valid Base-64 string.");
  // EVP_DecodeBlock counts padding as zero bytes: 24 characters ending in "==" decode to 18, of
  // which 16 are data.
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

}  // namespace

// Unlike the encryption calls, these two return an empty text instead of failing when the setting
// is absent.
std::string AESEncryption::defaultKey() { return engine::Settings::GetString(kDefaultKeySetting, ""); }
std::string AESEncryption::defaultIVVector() { return engine::Settings::GetString(kDefaultIVVectorSetting, ""); }

std::string AESEncryption::AESEncryptedString(int type, std::optional<std::string_view> encrypteStr,
                                              std::optional<std::string_view> key,
                                              std::optional<std::string_view> vector, int BlockSize) {
  if (!encrypteStr || encrypteStr->empty()) throw AESError("Value cannot be null. (Parameter 'encrypteStr')");
  Secret k, iv;
  // The vector comes first, so its error is the one reported when both are unusable. It is needed
  // in ECB too, although the cipher then ignores it.
  Take(iv, vector, kDefaultIVVectorSetting, "vector");
  Take(k, key, kDefaultKeySetting, "key");
  CheckBlockSize(BlockSize);
  Mode mode = ModeOf(type);
  std::string text = GameHost::Utf8::Sanitized(*encrypteStr);
  std::vector<unsigned char> plain(text.begin(), text.end());
  if (mode == Mode::CFB) {  // the cipher pads only block modes; CFB text is padded here
    // Between 1 and 16 bytes, each holding the count: 5 bytes of text get eleven bytes of value
    // 11, and 16 bytes get a full extra block, so that decryption always finds padding to strip.
    size_t n = kBlock - plain.size() % kBlock;
    plain.insert(plain.end(), n, static_cast<unsigned char>(n));
  }
  auto cipher = Run(true, mode, k, iv, plain);
  // The plaintext copies are wiped once the ciphertext exists.
  OPENSSL_cleanse(plain.data(), plain.size());
  OPENSSL_cleanse(text.data(), text.size());
  return Base64Encode(cipher);
}

std::string AESEncryption::AESDecryptString(int type, std::optional<std::string_view> decryptStr,
                                            std::optional<std::string_view> key,
                                            std::optional<std::string_view> vector, int BlockSize) {
  if (!decryptStr || decryptStr->empty()) throw AESError("Value cannot be null. (Parameter 'decryptStr')");
  Secret k, iv;
  Take(iv, vector, kDefaultIVVectorSetting, "vector");
  Take(k, key, kDefaultKeySetting, "key");
  CheckBlockSize(BlockSize);
  Mode mode = ModeOf(type);
  auto plain = Run(false, mode, k, iv, Base64Decode(*decryptStr));
  // The last byte tells the padding length. Empty output gives 0, which the range check refuses
  // before any byte is read.
  if (mode == Mode::CFB) {
    // The cipher keeps no padding in CFB; check and strip it here.
    size_t n = plain.empty() ? 0 : plain.back();
    bool ok = plain.size() % kBlock == 0 && n >= 1 && n <= kBlock;
    // All of the last n bytes must hold n; a 16-byte result ending in eleven bytes of value 11
    // leaves 5 bytes of text.
    for (size_t i = 0; ok && i < n; ++i) ok = plain[plain.size() - 1 - i] == n;
    if (!ok) throw AESError("AES: bad padding; the key, the vector or the mode does not match the ciphertext.");
    plain.resize(plain.size() - n);
  }
  std::string out;
  GameHost::Utf8::AppendSanitized(out, plain);
  OPENSSL_cleanse(plain.data(), plain.size());
  return out;
}

}  // namespace EncryptionExtension

// MD5 digests (engine/base/Digest.h) and Base64 (OpenSSL libcrypto).
#include <stdexcept>
#include <string>

#include <openssl/evp.h>

#include "engine/base/Digest.h"
#include "util/UnicodeText.h"
#include "util/Utf8Text.h"
#include "util/Util.h"

namespace GameHost {

namespace {

// md5file streams the file, so it may digest far more than a whole-file read keeps.
constexpr size_t kMaxDigestFileBytes = size_t{4} << 30;

// Decode drops these four wherever they stand, so wrapped or indented Base64 is accepted.
bool IsBase64Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Gives the digit's value from 0 to 63, such as 27 for 'b', or -1 for anything else. '=' also
// gives -1, which is how Decode rejects padding that isn't at the end.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Util::md5(std::string_view source) { return engine::Md5Hex(source); }

std::string Util::HashToMD5Hex(std::string_view sourceStr) { return md5(sourceStr); }

std::string Util::md5file(const std::string& file) {
  try {
    return engine::DigestFile(file, false, kMaxDigestFileBytes).md5;
  } catch (const std::exception& e) {
    // Every standard exception leaves as a runtime_error with this prefix, so callers can't tell
    // causes apart by type.
    throw std::runtime_error(std::string("md5file() fail, error:") + e.what());
  }
}

// Unlike md5(), this hashes the ASCII form of the text and returns the digest as characters, not
// hex: byte 0x41 stays 'A', 0x9C becomes '?'. Different digests can therefore give the same text.
std::string Util::CreateMD5Str(std::string_view content) {
  std::string ascii = unicode::ToAscii(content);
  engine::Digest md5(engine::DigestKind::Md5);
  md5.Update(ascii);
  const std::string digest = md5.Finish();
  std::string out(digest.size(), '?');
  for (size_t i = 0; i < digest.size(); ++i)
    if (static_cast<unsigned char>(digest[i]) < 0x80) out[i] = digest[i];
  return out;
}

std::string Util::Encode(std::string_view message) {
  // Five bytes make 4 * ((5 + 2) / 3) = 8 characters. EVP_EncodeBlock adds a NUL after them, which
  // lands on the string's own terminator.
  std::string out(4 * ((message.size() + 2) / 3), '\0');
  if (message.empty()) return out;
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(message.data()), static_cast<int>(message.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Util::Decode(std::string_view message) {
  // Checked here, so that OpenSSL's block decoder only ever sees well-formed groups:
  // blanks are skipped, the rest must be whole groups of four with "=" padding at the end.
  std::string compact;
  compact.reserve(message.size());
  for (char c : message)
    if (!IsBase64Blank(c)) compact.push_back(c);
  auto fail = [](const char* why) { throw std::invalid_argument(std::string("Decode: the text is not Base64 (") + why + ")"); };
  if (compact.size() % 4 != 0) fail("its length is not a multiple of 4");
  size_t padding = 0;
  while (padding < 2 && padding < compact.size() && compact[compact.size() - 1 - padding] == '=') ++padding;
  // At most two '=' are left out of this check, so "A===" fails here on its second character.
  for (size_t i = 0; i + padding < compact.size(); ++i)
    if (Base64Value(compact[i]) < 0) fail("it holds a character outside the Base64 alphabet");
  if (compact.empty()) return {};
  std::string bytes(compact.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                          reinterpret_cast<const unsigned char*>(compact.data()), static_cast<int>(compact.size()));
  if (n < 0) fail("malformed group");
  // OpenSSL counts padding as zero bytes: "QUI=" gives n = 3, and taking off one leaves "AB".
  bytes.resize(static_cast<size_t>(n) - padding);
  return Utf8::Sanitized(bytes);
}

}  // namespace GameHost

#pragma once
// AES-128 text encryption: the UTF-8 bytes of a text become Base64 ciphertext and back.
// Modes by `type`: 2 ECB, 4 CFB (128-bit feedback), any other CBC; PKCS #7 padding in
// every mode (in CFB the text is padded to whole 16-byte blocks too). Key and vector
// are the first 16 bytes of their UTF-8 texts; shorter texts fail.
//
// A missing or empty key or vector means the default, a build setting:
//   "aesDefaultKey"      - the key text
//   "aesDefaultIVVector" - the initialisation-vector text
// Both are 16-character ASCII texts in settings.json; there is no built-in value, so
// using a default that is not configured fails with an error naming the setting.
// Content encrypted with the defaults can only be read with the same values.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace EncryptionExtension {

class AESError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AESEncryption {
 public:
  static constexpr const char* kDefaultKeySetting = "aesDefaultKey";
  static constexpr const char* kDefaultIVVectorSetting = "aesDefaultIVVector";

  static std::string defaultKey();
  static std::string defaultIVVector();

  // Both fail with AESError: missing text, short key or vector, a block size other
  // than 128, malformed Base64, wrong padding.
  static std::string AESEncryptedString(int type, std::optional<std::string_view> encrypteStr,
                                        std::optional<std::string_view> key = std::nullopt,
                                        std::optional<std::string_view> vector = std::nullopt, int BlockSize = 128);
  static std::string AESDecryptString(int type, std::optional<std::string_view> decryptStr,
                                      std::optional<std::string_view> key = std::nullopt,
                                      std::optional<std::string_view> vector = std::nullopt, int BlockSize = 128);
};

}  // namespace EncryptionExtension

/*
 * Checks AESEncryption against three references: the `openssl enc` command when it is installed,
 * fixed ciphertexts when it is not, and its own decryption. The fixture puts the default key and
 * vector into the process-wide engine Settings before each test and clears them afterwards, so
 * calls that omit them have something to fall back on. Failure tests pass a lambda to Error(),
 * which turns a thrown AESError into its message, so the exact wording is part of what is checked.
 */
#include "util/AESEncryption.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "support/Command.h"

#include "support/Hex.h"

#include "engine/base/Settings.h"

using EncryptionExtension::AESEncryption;
using EncryptionExtension::AESError;

namespace {

using testsupport::Hex;

// 16 bytes, exactly one AES-128 key; KeysAndVectors relies on this length when it appends extra
// characters.
constexpr const char* kKey = "0123456789abcdef";
constexpr const char* kIV = "fedcba9876543210";


// The `openssl enc` command's Base64 output for `input`; empty when it is not installed.
std::string OpensslEnc(const std::string& cipher, const std::string& input, bool withIV) {
  // The process id keeps test programs running at the same time from overwriting each other's
  // input.
  auto file = std::filesystem::temp_directory_path() / ("aes_input_" + std::to_string(::getpid()));
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before openssl reads it.
  std::ofstream(file, std::ios::binary) << input;
  // -K and -iv take hex digits, not raw text, and -A keeps the Base64 on one line so it compares
  // equal to ours.
  std::string cmd = "openssl enc -" + cipher + " -K " + Hex(kKey) + (withIV ? " -iv " + Hex(kIV) : "") +
                    " -base64 -A -in " + file.string() + " 2>/dev/null";
  std::string out = testsupport::RunCommand(cmd).output;
  std::filesystem::remove(file);
  return out;
}

// Catches AESError alone: an exception of another type escapes and fails the test instead of
// passing as a message.
std::string Error(const std::function<void()>& f) {
  try {
    f();
  } catch (const AESError& e) {
    return e.what();
  }
  return "no error";
}

class AESEncryptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Settings::Clear();
    engine::Settings::SetValue(AESEncryption::kDefaultKeySetting, kKey);
    engine::Settings::SetValue(AESEncryption::kDefaultIVVectorSetting, kIV);
  }
  void TearDown() override { engine::Settings::Clear(); }
};

// One text below a block, one that fills a block exactly and so gains a whole block of padding,
// and one longer text with multi-byte characters.
const std::string kTexts[] = {"a", "exactly 16 bytes", "中文 and more than one block of text, 47 bytes"};

}  // namespace

TEST_F(AESEncryptionTest, MatchesTheOpensslCommand) {
  // Without this skip a missing command would look like a mismatch, since OpensslEnc() then
  // returns an empty string.
  if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl command not installed";
  for (const std::string& text : kTexts) {
    EXPECT_EQ(AESEncryption::AESEncryptedString(1, text, kKey, kIV), OpensslEnc("aes-128-cbc", text, true)) << text;
    EXPECT_EQ(AESEncryption::AESEncryptedString(2, text, kKey, kIV), OpensslEnc("aes-128-ecb", text, false)) << text;
    // CFB with 128-bit feedback over the PKCS #7 padded text.
    std::string padded = text + std::string(16 - text.size() % 16, static_cast<char>(16 - text.size() % 16));
    // `openssl enc` adds no padding in CFB mode, so the padding is added by hand: "a" gets 15
    // bytes of value 15, the 16-byte text gets 16 of value 16.
    EXPECT_EQ(AESEncryption::AESEncryptedString(4, text, kKey, kIV), OpensslEnc("aes-128-cfb", padded, true)) << text;
    EXPECT_EQ(AESEncryption::AESDecryptString(1, OpensslEnc("aes-128-cbc", text, true), kKey, kIV), text);
  }
}

TEST_F(AESEncryptionTest, KnownVectors) {
  // printf %s hello | openssl enc -aes-128-cbc -K $(printf %s 0123456789abcdef | xxd -p)
  //   -iv $(printf %s fedcba9876543210 | xxd -p) -base64 -A   (and -aes-128-ecb without -iv)
  EXPECT_EQ(AESEncryption::AESEncryptedString(1, "hello", kKey, kIV), "e+3OsGVfOJQQaXifNkYgkQ==");
  EXPECT_EQ(AESEncryption::AESEncryptedString(2, "hello", kKey, kIV), "Z0x+8454yr2c7JwSWCOmOQ==");
}

TEST_F(AESEncryptionTest, RoundTripsInEveryMode) {
  // 0 and 99 stand for numbers without a mode of their own; they must still decrypt what they
  // encrypt.
  for (int type : {1, 2, 3, 4, 0, 99})
    for (const std::string& text : kTexts)
      EXPECT_EQ(AESEncryption::AESDecryptString(type, AESEncryption::AESEncryptedString(type, text, kKey, kIV), kKey, kIV),
                text)
          << type;
  EXPECT_EQ(AESEncryption::AESEncryptedString(3, "x", kKey, kIV), AESEncryption::AESEncryptedString(1, "x", kKey, kIV));
  // A round trip alone would not notice mode 4 quietly falling back to CBC; differing ciphertexts
  // do.
  EXPECT_NE(AESEncryption::AESEncryptedString(4, "x", kKey, kIV), AESEncryption::AESEncryptedString(1, "x", kKey, kIV));
}

TEST_F(AESEncryptionTest, KeysAndVectors) {
  std::string c = AESEncryption::AESEncryptedString(1, "text", kKey, kIV);
  // Bytes after the first 16 are ignored: a 20-byte key and a 17-byte vector give the same
  // ciphertext.
  EXPECT_EQ(AESEncryption::AESEncryptedString(1, "text", std::string(kKey) + "XYZW", std::string(kIV) + "!"), c);
  EXPECT_EQ(AESEncryption::AESEncryptedString(1, "text"), c);
  EXPECT_EQ(AESEncryption::AESEncryptedString(1, "text", "", ""), c);
  EXPECT_EQ(AESEncryption::AESDecryptString(1, c), "text");
  EXPECT_EQ(Error([] { AESEncryption::AESEncryptedString(1, "text", "0123456789abcde", kIV); }),
            "The AES key must be at least 16 bytes long (UTF-8), not 15.");
  EXPECT_EQ(Error([] { AESEncryption::AESEncryptedString(1, "text", kKey, "short"); }),
            "The AES vector must be at least 16 bytes long (UTF-8), not 5.");
  // Eight two-byte characters make a 16-byte key.
  EXPECT_EQ(Error([] { AESEncryption::AESEncryptedString(1, "text", "éééééééé", kIV); }), "no error");
  // With the defaults gone, each call below passes one of the two values and must name the other
  // as missing.
  engine::Settings::Clear();
  EXPECT_EQ(Error([] { AESEncryption::AESEncryptedString(1, "text", kKey); }),
            "The default AES vector is not configured (setting aesDefaultIVVector).");
  EXPECT_EQ(Error([] { AESEncryption::AESEncryptedString(1, "text", std::nullopt, kIV); }),
            "The default AES key is not configured (setting aesDefaultKey).");
}

TEST_F(AESEncryptionTest, Failures) {
  EXPECT_EQ(Error([] { AESEncryption::AESEncryptedString(1, std::nullopt); }),
            "Value cannot be null. (Parameter 'encrypteStr')");
  EXPECT_EQ(Error([] { AESEncryption::AESEncryptedString(1, ""); }), "Value cannot be null. (Parameter 'encrypteStr')");
  EXPECT_EQ(Error([] { AESEncryption::AESDecryptString(1, ""); }), "Value cannot be null. (Parameter 'decryptStr')");
  EXPECT_EQ(Error([] { AESEncryption::AESEncryptedString(1, "x", kKey, kIV, 192); }),
            "AES block size 192 is not valid; AES allows only 128.");
  // In turn: a length that is no multiple of 4, a character outside the alphabet, three padding
  // signs, 23 characters, and padding at the front.
  for (const char* bad : {"abc", "ab!d", "a===", "e+3OsGVfOJQQaXifNkYgkQ=", "=e+3OsGVfOJQQaXifNkYgkQ="})
    EXPECT_EQ(Error([&] { AESEncryption::AESDecryptString(1, bad, kKey, kIV); }),
              "The input is not a valid Base-64 string.")
        << bad;
  const char* badPadding = "AES: bad padding; the key, the vector or the mode does not match the ciphertext.";
  // The wrong key is 16 bytes long, so it passes the length check and fails at the padding.
  EXPECT_EQ(Error([] { AESEncryption::AESDecryptString(1, "e+3OsGVfOJQQaXifNkYgkQ==", "another key 16by", kIV); }),
            badPadding);
  // "AAAA" decodes to three bytes, less than one block, which is reported as bad padding in CBC
  // and CFB alike.
  EXPECT_EQ(Error([] { AESEncryption::AESDecryptString(1, "AAAA", kKey, kIV); }), badPadding);
  EXPECT_EQ(Error([] { AESEncryption::AESDecryptString(4, "AAAA", kKey, kIV); }), badPadding);
  // White space inside Base64 is ignored.
  EXPECT_EQ(AESEncryption::AESDecryptString(1, " e+3OsGVf\nOJQQaXifNkYgkQ== ", kKey, kIV), "hello");
}

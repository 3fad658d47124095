/*
 * Compares the DES functions of Util with the openssl command and checks which keys and
 * ciphertexts they refuse. Plain text is padded here by hand and encrypted by the command without
 * padding, so the padding scheme is compared along with the cipher. The comparison runs both ways:
 * Util must recover the text, and the command must turn the same ciphertext back into the padded
 * text.
 */
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/Command.h"

#include "support/Hex.h"

#include "UtilTestFiles.h"
#include "util/Util.h"

namespace GameHost {
namespace {

using testsupport::Hex;

using ::testing::HasSubstr;

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }


// ANSI X.923 by hand: zero bytes, the padding length last.
std::string X923(std::string s) {
  // With 7 bytes the padding is a single 1; with 8 it is a whole block, seven zeros and then 8.
  size_t pad = 8 - s.size() % 8;
  s.append(pad - 1, '\0');
  s.push_back(static_cast<char>(pad));
  return s;
}

// DES-CBC through the openssl command, without its own padding.
std::string OpensslDes(const testing::ScratchDir& dir, const std::string& data, const std::string& key, bool decrypt) {
  std::string in = dir.Write("in.bin", data);
  std::string out = (dir.path() / "out.bin").string();
  // The key doubles as the initialization vector, and matching output requires Util to do the
  // same. OpenSSL 3 keeps single DES in its legacy provider, and naming one provider means the
  // default one must be named too.
  std::string cmd = "openssl enc -provider legacy -provider default -des-cbc -nopad " +
                    std::string(decrypt ? "-d " : "") + "-K " + Hex(key) + " -iv " + Hex(key) + " -in " + in +
                    " -out " + out + " 2>&1";
  if (auto r = testsupport::RunCommand(cmd); r.exitCode != 0) throw std::runtime_error("openssl failed: " + r.output);
  return testing::ScratchDir::Read(out);
}

TEST(UtilDes, MatchesTheOpensslCommand) {
  testing::ScratchDir dir;
  const std::string key = "k3y!ABCD";
  // Sizes sit on both sides of a block boundary, plus empty and long input.
  for (size_t size : {0u, 1u, 7u, 8u, 9u, 16u, 1000u}) {
    std::string plain(size, '\0');
    // Every fifth byte has its top bit set, so bytes outside ASCII are covered.
    for (size_t i = 0; i < size; ++i) plain[i] = static_cast<char>('a' + i % 26 + (i % 5 == 0 ? 128 : 0));
    std::vector<uint8_t> cipher = Util::DESEncrypt(Bytes(plain), key);
    std::string expected = OpensslDes(dir, X923(plain), key, false);
    EXPECT_EQ(std::string(cipher.begin(), cipher.end()), expected) << "size " << size;
    // There is always at least one padding byte: 7 gives 8, 8 gives 16, and 1000 gives 1008.
    EXPECT_EQ(cipher.size(), (size / 8 + 1) * 8);
    std::vector<uint8_t> back = Util::DESDecrypt(cipher, key);
    EXPECT_EQ(std::string(back.begin(), back.end()), plain);
    // And the command decrypts ours to the padded text.
    EXPECT_EQ(OpensslDes(dir, expected, key, true), X923(plain));
  }
}

TEST(UtilDes, KeyMustBeEightCharacters) {
  for (const char* key : {"", "1234567", "123456789", "12345678901234567890123456789012345678"}) {
    try {
      Util::DESEncrypt(Bytes("data"), key);
      ADD_FAILURE() << "no error for key '" << key << "'";
    } catch (const std::invalid_argument& e) {
      EXPECT_THAT(e.what(), HasSubstr("DESEncrypt: the key must be 8 characters"));
    }
    // Eight bytes form a whole block, so the key is the only thing to reject.
    EXPECT_THROW(Util::DESDecrypt(std::vector<uint8_t>(8), key), std::invalid_argument);
  }
  // A non-ASCII character counts as one "?" byte.
  EXPECT_EQ(Util::DESEncrypt(Bytes("x"), "é234567?"), Util::DESEncrypt(Bytes("x"), "?234567?"));
}

TEST(UtilDes, DecryptRejectsDamagedInput) {
  std::vector<uint8_t> cipher = Util::DESEncrypt(Bytes("some secret text"), "abcdefgh");
  // The 16-byte text encrypts to 24 bytes; dropping one leaves 23, which is not a whole number of
  // blocks.
  EXPECT_THROW(Util::DESDecrypt(std::vector<uint8_t>(cipher.begin(), cipher.end() - 1), "abcdefgh"),
               std::invalid_argument);
  // Even empty text encrypts to one block, so empty ciphertext cannot be genuine.
  EXPECT_THROW(Util::DESDecrypt({}, "abcdefgh"), std::invalid_argument);
  try {
    // DES ignores the lowest bit of each key byte, but h and X differ in higher bits, so this
    // really is another key.
    Util::DESDecrypt(cipher, "abcdefgX");
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_THAT(e.what(), HasSubstr("padding is invalid"));
  }
}

}  // namespace
}  // namespace GameHost

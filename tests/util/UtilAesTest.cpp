/*
 * Compares the AES functions of Util with the openssl command, then checks how keys, vectors and
 * defaults are accepted. The comparison pads the text here, encrypts it through scratch files, and
 * expects the Base64 form of the same bytes from Util. Each result is also decrypted again, so
 * both directions are covered. The second group works on the shared engine settings, which it
 * clears before and after use.
 */
#include <cstdio>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/Command.h"

#include "support/Hex.h"

#include "UtilTestFiles.h"
#include "engine/base/Settings.h"
#include "util/Util.h"

namespace GameHost {
namespace {

using testsupport::Hex;

using ::testing::HasSubstr;


std::string Pkcs7(std::string s) {
  // Padding is added even to whole blocks: 1 byte gets 15 bytes of value 15, and 16 bytes get 16
  // more of value 16.
  size_t pad = 16 - s.size() % 16;
  s.append(pad, static_cast<char>(pad));
  return s;
}

// AES-128 through the openssl command without its own padding (the input is padded here).
std::string OpensslAes(const testing::ScratchDir& dir, const std::string& cipher, const std::string& plain,
                       const std::string& key, const std::string& iv) {
  std::string in = dir.Write("aes.in", Pkcs7(plain));
  std::string out = (dir.path() / "aes.out").string();
  // The key and vector go in as hex, ECB takes no vector, and error output is merged so that a
  // failure can be reported in the exception.
  std::string cmd = "openssl enc -" + cipher + " -nopad -K " + Hex(key) +
                    (cipher == "aes-128-ecb" ? "" : " -iv " + Hex(iv)) + " -in " + in + " -out " + out + " 2>&1";
  if (auto r = testsupport::RunCommand(cmd); r.exitCode != 0) throw std::runtime_error("openssl failed: " + r.output);
  return testing::ScratchDir::Read(out);
}

TEST(UtilAes, MatchesTheOpensslCommandInEveryMode) {
  testing::ScratchDir dir;
  const std::string key = "0123456789abcdef", iv = "fedcba9876543210";
  struct Mode {
    int type;
    const char* cipher;
  };
  // Types 1 and 3 must both give CBC. CFB is compared on padded input too, although a stream mode
  // would not need it.
  const Mode modes[] = {{1, "aes-128-cbc"}, {3, "aes-128-cbc"}, {2, "aes-128-ecb"}, {4, "aes-128-cfb"}};
  for (const Mode& m : modes) {
    // The texts cover a partial block, exactly one block, and multi-byte characters.
    for (std::string plain : {std::string("x"), std::string("sixteen bytes!!!"), std::string("中文和 more text, 33 bytes")}) {
      std::string encoded = Util::AESEncode(plain, m.type, key, iv);
      std::string expected = OpensslAes(dir, m.cipher, plain, key, iv);
      EXPECT_EQ(encoded, Util::Encode(expected)) << m.cipher << " " << plain;
      EXPECT_EQ(Util::AESDecode(encoded, m.type, key, iv), plain);
    }
  }
}

TEST(UtilAes, KeysVectorsAndDefaults) {
  // Leftover defaults from another test would hide the missing-key error expected below.
  engine::Settings::Clear();
  const std::string key = "0123456789abcdef", iv = "fedcba9876543210";
  // Longer texts count by their first 16 bytes.
  EXPECT_EQ(Util::AESEncode("m", 1, key + "tail", iv + "more"), Util::AESEncode("m", 1, key, iv));
  // Length counts in bytes: the first text has 15 and the single character only 3, so both fall
  // short of 16.
  for (const char* shortText : {"0123456789abcde", "短"}) {
    EXPECT_THROW(Util::AESEncode("m", 1, shortText, iv), std::runtime_error) << shortText;
    EXPECT_THROW(Util::AESEncode("m", 1, key, shortText), std::runtime_error) << shortText;
  }
  EXPECT_THROW(Util::AESEncode("m", 1, key, iv, 256), std::runtime_error);
  EXPECT_THROW(Util::AESEncode(std::nullopt, 1, key, iv), std::exception);
  // Empty text is refused, although padding could have turned it into a full block.
  EXPECT_THROW(Util::AESEncode("", 1, key, iv), std::exception);
  EXPECT_THROW(Util::AESDecode("not base64!", 1, key, iv), std::exception);
  // No configured default key: a clear error naming the setting.
  try {
    Util::AESEncode("m");
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_THAT(e.what(), HasSubstr("is not configured (setting aesDefault"));
  }
  engine::Settings::SetValue("aesDefaultKey", key);
  engine::Settings::SetValue("aesDefaultIVVector", iv);
  EXPECT_EQ(Util::AESEncode("m"), Util::AESEncode("m", 1, key, iv));
  EXPECT_EQ(Util::AESDecode(Util::AESEncode("m", 4), 4, "", ""), "m");
  engine::Settings::Clear();
}

}  // namespace
}  // namespace GameHost

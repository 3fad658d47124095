// The file list's Ed25519 signature.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "hotupdate/ContentSignature.h"

using namespace GameHost::hotupdate;

namespace {

// Every object makes a fresh Ed25519 key, so two of them never verify each other's signatures. The
// public half is kept both raw and as PEM to build the accepted key forms.
struct KeyPair {
  std::string publicRaw;
  std::string publicPem;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};

  KeyPair() {
    EVP_PKEY* k = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &k);
    EVP_PKEY_CTX_free(ctx);
    // From here the unique_ptr owns the key; k is only borrowed below.
    key.reset(k);
    size_t n = 32;
    publicRaw.resize(n);
    EVP_PKEY_get_raw_public_key(k, reinterpret_cast<unsigned char*>(publicRaw.data()), &n);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, k);
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, so the text is copied before the BIO is freed.
    long len = BIO_get_mem_data(bio, &data);
    publicPem.assign(data, static_cast<size_t>(len));
    BIO_free(bio);
  }
  std::string Sign(std::string_view message) const {
    std::string sig(64, '\0');
    size_t n = sig.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The digest is null because Ed25519 does its own hashing, and it signs only in one call over
    // the whole message. The signature is always 64 bytes.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key.get());
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &n,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return sig;
  }
};

std::string Hex(std::string_view raw) {
  static const char* d = "0123456789abcdef";
  std::string out;
  // Going through unsigned char keeps bytes from 0x80 up from becoming negative indexes; 0xaf
  // gives "af".
  for (unsigned char c : raw) out += {d[c >> 4], d[c & 15]};
  return out;
}

std::string Base64(std::string_view raw) {
  // Four characters for every three bytes begun, plus the zero that EVP_EncodeBlock appends. A
  // 64-byte signature needs 89 and returns 88, and the resize drops the zero.
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

const std::string kList = "a|0123|4|abcd\nversion.txt|4567|6\n";

TEST(ContentSignature, AcceptsTheSignedListInEveryKeyAndSignatureForm) {
  KeyPair keys;
  const std::string sig = keys.Sign(kList);
  for (const std::string& key : {Hex(keys.publicRaw), Base64(keys.publicRaw), keys.publicPem})
    for (const std::string& sigFile : {sig, Hex(sig) + "\n", Base64(sig)}) {
      SignatureCheck c = VerifyFileListSignature(kList, sigFile, key);
      EXPECT_TRUE(c.ok) << c.reason;
    }
}

TEST(ContentSignature, RefusesTamperingWrongSignaturesAndBadKeys) {
  KeyPair keys, other;
  const std::string sig = keys.Sign(kList);
  const std::string key = Hex(keys.publicRaw);
  std::string tampered = kList;
  tampered[0] = 'b';
  struct Case {
    std::string list, sig, key, reasonPart;
  };
  // The reason tells the cases apart: a well-formed signature that fails, a signature of the wrong
  // shape (63 bytes is one short), or an unreadable key. Putting "zz" over two digits keeps the
  // key's length.
  const Case cases[] = {
      {tampered, sig, key, "does not match"},
      {kList + "\n", sig, key, "does not match"},
      {kList, other.Sign(kList), key, "does not match"},
      {kList, "", key, "files.txt.sig"},
      {kList, sig.substr(0, 63), key, "files.txt.sig"},
      {kList, sig, Hex(other.publicRaw), "does not match"},
      {kList, sig, "", "contentPublicKey"},
      {kList, sig, "zz" + key.substr(2), "contentPublicKey"},
      {kList, sig, "-----BEGIN PUBLIC KEY-----\nnope\n-----END PUBLIC KEY-----\n", "contentPublicKey"},
  };
  for (const Case& c : cases) {
    SignatureCheck check = VerifyFileListSignature(c.list, c.sig, c.key);
    EXPECT_FALSE(check.ok);
    EXPECT_NE(check.reason.find(c.reasonPart), std::string::npos) << check.reason;
  }
}

}  // namespace

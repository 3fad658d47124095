/*
 * Loads an Ed25519 private key from PEM and signs bytes with it. The constructor leaves either no
 * key or one of the right type, so Sign returns an empty string only for the unsigned case and
 * throws for every failure.
 */
#include "pack/ListSigning.h"

#include <openssl/pem.h>

#include "pack/Packer.h"

namespace pack {

ListSigner::ListSigner(const fs::path& path) {
  if (path.empty()) return;
  std::string pem = ReadFile(path);
  // The BIO reads pem's buffer in place, so pem has to outlive it.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  key_.reset(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key_) throw PackError("signing key " + path.string() + " is not a PEM private key");
  if (EVP_PKEY_id(key_.get()) != EVP_PKEY_ED25519)
    throw PackError("signing key " + path.string() + " is not an Ed25519 key");
}

std::string ListSigner::Sign(std::string_view bytes) const {
  if (!key_) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  size_t len = 0;
  // Ed25519 hashes internally, so no digest is named. The call with a null buffer only asks for
  // the signature's length.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
    throw PackError("cannot sign files.txt");
  std::string sig(len, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
    throw PackError("cannot sign files.txt");
  sig.resize(len);
  return sig;
}

}  // namespace pack

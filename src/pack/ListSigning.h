#pragma once
// The packer's sign job: files.txt.sig, the raw Ed25519 signature over the exact bytes
// of files.txt, made with the private key given by --sign-key (PEM).
#include <memory>
#include <string>
#include <string_view>

#include <openssl/evp.h>

#include "pack/PackFiles.h"

namespace pack {

class ListSigner {
 public:
  // Reads the key; an empty path: no key, nothing is signed. Throws PackError for a
  // file that is not a PEM Ed25519 private key.
  explicit ListSigner(const fs::path& keyPath);

  bool HasKey() const { return key_ != nullptr; }
  // The signature over `bytes`; empty without a key.
  std::string Sign(std::string_view bytes) const;

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
};

}  // namespace pack

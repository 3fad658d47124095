#pragma once
// Authenticity of the server's file list: an Ed25519 signature ("files.txt.sig") over
// the list's exact bytes, checked against the setting `contentPublicKey`.
//
// The key setting: the 32-byte raw public key as 64 hex digits or as Base64, or a PEM
// "PUBLIC KEY" block. The signature file: the 64 raw signature bytes, or the same as
// 128 hex digits or Base64 text (surrounding white space allowed).
#include <string>
#include <string_view>

namespace GameHost::hotupdate {

struct SignatureCheck {
  bool ok = false;
  std::string reason;  // why not, for the log line
};

SignatureCheck VerifyFileListSignature(std::string_view fileList, std::string_view signatureFile,
                                       std::string_view publicKeySetting);

}  // namespace GameHost::hotupdate

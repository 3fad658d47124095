/*
 * Computes MD5 and SHA-256 digests through OpenSSL and compares them as hexadecimal text. Digest
 * wraps one library context, ContentDigester feeds the same bytes to one or two of them, and
 * DigestFile() drives that from a file in chunks. A context is always started again after its
 * result is taken, so one object can serve many inputs in turn.
 */
#include "engine/base/Digest.h"

#include <stdexcept>
#include <vector>

#include <openssl/evp.h>

#include "engine/base/AsciiText.h"
#include "engine/base/RegularFile.h"

namespace engine {

namespace {

// Large reads keep a scan of big files at the speed of the disk.
constexpr size_t kFileChunk = size_t{1} << 20;

const EVP_MD* Algorithm(DigestKind kind) { return kind == DigestKind::Md5 ? EVP_md5() : EVP_sha256(); }

std::string OneShotHex(DigestKind kind, std::string_view bytes) {
  Digest digest(kind);
  digest.Update(bytes);
  return digest.FinishHex();
}

}  // namespace

void Digest::ContextFree::operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }

// Restart() does the first initialisation too, so a constructed digest is ready for Update().
Digest::Digest(DigestKind kind) : kind_(kind), ctx_(EVP_MD_CTX_new()) { Restart(); }

void Digest::Restart() {
  const EVP_MD* md = Algorithm(kind_);
  // A null ctx_ means that the context could not be allocated; it is reported like a refused
  // algorithm.
  if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), md, nullptr) != 1)
    throw std::runtime_error(std::string(md ? EVP_MD_get0_name(md) : "digest") +
                             " is not available from the crypto library");
}

void Digest::Update(std::string_view bytes) {
  if (EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) != 1) throw std::runtime_error("digest failed");
}

std::string Digest::Finish() {
  // Sized for the largest digest of the library; `size` receives the real length, 16 bytes for MD5
  // and 32 for SHA-256.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx_.get(), digest, &size) != 1) throw std::runtime_error("digest failed");
  // A finalised context takes no more data until it is initialised again.
  Restart();
  return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string Digest::FinishHex() { return LowerHex(Finish()); }

std::string LowerHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    // A plain char may be negative, which would give a negative index; as unsigned, 0xAF gives 'a'
    // (10) and 'f' (15).
    const auto byte = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kDigits[byte >> 4];
    out[2 * i + 1] = kDigits[byte & 0x0F];
  }
  return out;
}

std::string Md5Hex(std::string_view bytes) { return OneShotHex(DigestKind::Md5, bytes); }

std::string Sha256Hex(std::string_view bytes) { return OneShotHex(DigestKind::Sha256, bytes); }

ContentDigester::ContentDigester(bool withSha256) : md5_(DigestKind::Md5) {
  if (withSha256) sha256_.emplace(DigestKind::Sha256);
}

void ContentDigester::Update(std::string_view bytes) {
  md5_.Update(bytes);
  if (sha256_) sha256_->Update(bytes);
  size_ += bytes.size();
}

ContentDigests ContentDigester::Finish() {
  ContentDigests out;
  out.md5 = md5_.FinishHex();
  if (sha256_) out.sha256 = sha256_->FinishHex();
  out.size = size_;
  // The digests have restarted themselves in FinishHex(), so the byte count must follow.
  size_ = 0;
  return out;
}

void ContentDigester::Restart() {
  md5_.Restart();
  if (sha256_) sha256_->Restart();
  size_ = 0;
}

ContentDigests DigestFile(const std::filesystem::path& file, bool withSha256, size_t limit,
                          const std::atomic<bool>* cancel) {
  RegularFileReader reader(file.string(), limit);
  ContentDigester digester(withSha256);
  std::vector<char> buffer(kFileChunk);
  while (true) {
    // Checked before each chunk of 1 MiB, so a cancel waits for at most one read. Relaxed order is
    // enough because the flag guards no other data.
    if (cancel && cancel->load(std::memory_order_relaxed)) throw FileReadError(file.string(), "cancelled");
    const size_t n = reader.Read(buffer.data(), buffer.size());
    if (n == 0) break;
    digester.Update(std::string_view(buffer.data(), n));
  }
  return digester.Finish();
}

bool SameHexDigest(std::string_view actual, std::string_view expected) {
  // Only the expected text is trimmed and lower-cased. The computed one must already be
  // lower-case: "ab" matches " AB ", but a computed "AB" matches nothing.
  expected = AsciiTrim(expected);
  if (actual.size() != expected.size()) return false;
  for (size_t i = 0; i < actual.size(); ++i) {
    char c = expected[i];
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (c != actual[i]) return false;
  }
  return true;
}

bool Sha256Matches(std::string_view bytes, std::string_view expectedHex) {
  return SameHexDigest(Sha256Hex(bytes), expectedHex);
}

bool FileSha256Matches(const std::filesystem::path& file, std::string_view expectedHex) {
  try {
    return SameHexDigest(DigestFile(file, true).sha256, expectedHex);
  } catch (const std::runtime_error&) {
    // A crypto library failure ends here too, so false does not prove that the contents differ.
    return false;
  }
}

}  // namespace engine

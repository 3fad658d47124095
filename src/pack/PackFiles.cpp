#include "pack/PackFiles.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include <openssl/evp.h>

#include "engine/base/RegularFile.h"
#include "pack/Packer.h"

namespace pack {

namespace {

std::string Hex(const unsigned char* bytes, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

struct EvpFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// MD5 and SHA-256 of bytes handed over in pieces.
class Digester {
 public:
  Digester() : md5_(EVP_MD_CTX_new()), sha_(EVP_MD_CTX_new()) {
    if (!md5_ || !sha_ || EVP_DigestInit_ex(md5_.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestInit_ex(sha_.get(), EVP_sha256(), nullptr) != 1)
      throw PackError("cannot set up the digests");
  }
  void Update(std::string_view bytes) {
    EVP_DigestUpdate(md5_.get(), bytes.data(), bytes.size());
    EVP_DigestUpdate(sha_.get(), bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  Digests Finish() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    Digests d;
    EVP_DigestFinal_ex(md5_.get(), out, &len);
    d.md5 = Hex(out, len);
    EVP_DigestFinal_ex(sha_.get(), out, &len);
    d.sha256 = Hex(out, len);
    d.size = size_;
    return d;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, EvpFree> md5_, sha_;
  uint64_t size_ = 0;
};

}  // namespace

Digests DigestFile(const fs::path& path) {
  Digester digester;
  engine::ReadRegularFileInPieces(path.string(), kStreamedBytes, [&](std::string_view piece) { digester.Update(piece); });
  return digester.Finish();
}

Digests DigestText(std::string_view text) {
  Digester digester;
  digester.Update(text);
  return digester.Finish();
}

std::string Sha256Text(std::string_view text) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), out, &len, EVP_sha256(), nullptr);
  return Hex(out, len);
}

std::string ReadFile(const fs::path& path, size_t limit) {
  try {
    return engine::ReadRegularFile(path.string(), limit);
  } catch (const engine::FileReadError& e) {
    throw PackError(std::string("cannot read ") + e.what());
  }
}

void CopyRegularFile(const fs::path& from, const fs::path& to) {
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  auto check = [&] {
    if (!out) throw PackError("cannot write " + to.string() + ": " + std::strerror(errno));
  };
  check();
  engine::ReadRegularFileInPieces(from.string(), kStreamedBytes, [&](std::string_view piece) {
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    check();
  });
  out.close();
  check();
}

void WriteFileAtomic(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  fs::path temp = path;
  temp += kTemporarySuffix;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::error_code ec;
      fs::remove(temp, ec);
      throw PackError("cannot write " + path.string());
    }
  }
  fs::rename(temp, path);
}

void RemoveIfPresent(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

bool Inside(const fs::path& root, const fs::path& path) {
  auto r = root.lexically_normal().string(), p = path.lexically_normal().string();
  if (!r.empty() && r.back() != '/') r += '/';
  return p.rfind(r, 0) == 0;
}

bool IsPlainRelative(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    auto step = name.substr(start, end - start);
    if (step.empty() || step == "." || step == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace pack

/*
 * File helpers for the packer: reading, streamed copying, digesting, whole-file replacement and
 * checks on path text. Reads go through the engine's regular-file functions, while writes test the
 * stream after closing it, because buffered bytes may fail only then.
 */
#include "pack/PackFiles.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include "engine/base/RegularFile.h"
#include "pack/Packer.h"

namespace pack {

Digests DigestFile(const fs::path& path) { return engine::DigestFile(path, true, kStreamedBytes); }

Digests DigestText(std::string_view text) {
  engine::ContentDigester digester(true);
  digester.Update(text);
  return digester.Finish();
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
  // Run after opening, after each piece and after closing, so a full disk stops the copy early and
  // a failed last flush is still noticed.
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
  // The stream is closed by now, so the rename moves a complete file.
  fs::rename(temp, path);
}

// The error is dropped, so cleanup in a catch block cannot replace the exception being handled.
void RemoveIfPresent(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

bool Inside(const fs::path& root, const fs::path& path) {
  auto r = root.lexically_normal().string(), p = path.lexically_normal().string();
  // The added slash keeps /a/bc from counting as below /a/b.
  if (!r.empty() && r.back() != '/') r += '/';
  return p.rfind(r, 0) == 0;
}

bool IsPlainRelative(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return false;
  size_t start = 0;
  // The bound includes name.size() so that a trailing slash yields one last empty step: "a/" is
  // refused.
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

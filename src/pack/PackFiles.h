#pragma once
// The files the packer reads, writes and digests, shared by its jobs: source reads that
// refuse anything but a regular file, writes that land whole (temporary file, rename),
// and the MD5 and SHA-256 of what it writes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/base/Digest.h"
#include "engine/base/RegularFile.h"

namespace pack {

namespace fs = std::filesystem;

inline constexpr const char* kContentDir = "StreamingAssets";
inline constexpr const char* kBundleExt = ".abpak";
inline constexpr const char* kScriptBundleFolder = "lua/";
// Outputs are written to NAME + this suffix and renamed into place.
inline constexpr const char* kTemporarySuffix = ".packing";
// Source files are read whole only when they are small (settings, compiled sources);
// content is streamed, whatever its size.
inline constexpr size_t kStreamedBytes = SIZE_MAX;

using Digests = engine::ContentDigests;

Digests DigestFile(const fs::path& path);
Digests DigestText(std::string_view text);

// The whole regular file (at most `limit` bytes); throws PackError.
std::string ReadFile(const fs::path& path, size_t limit = engine::kMaxFileBytes);

// Copies a file that must still be a regular one when it is read (never waits on a
// FIFO put in its place).
void CopyRegularFile(const fs::path& from, const fs::path& to);

// Writes beside the target, then renames over it: a target is absent, old or whole.
void WriteFileAtomic(const fs::path& path, std::string_view bytes);

void RemoveIfPresent(const fs::path& path);

// `path` lies below `root` (compared as written, after normalising).
bool Inside(const fs::path& root, const fs::path& path);

// A name that stays where it is put: no empty, "." or ".." step, not absolute.
bool IsPlainRelative(std::string_view name);

}  // namespace pack

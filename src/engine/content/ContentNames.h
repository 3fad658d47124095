#pragma once
// What a content path may hold so that every output of the packer can be listed in
// files.txt, read back by the update as the same path, and downloaded under the same
// name. The packer refuses a source or an output that breaks a rule before it writes
// anything; the fuzz target fuzz/pack_paths.cpp holds the rules against the reader.
#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

// Partial bodies kept for a later range request carry this suffix.
inline constexpr const char* kResumableSuffix = ".ghresume";

// Downloads write beside their target into a file named TARGET.XXXXXX + this suffix
// until the body is whole; a file with it that survives a kill is a leftover.
inline constexpr const char* kDownloadTemporarySuffix = ".ghpart";

// The longest resume key the update names partial bodies with: a 32-digit MD5, "-",
// and a size of at most 20 digits.
inline constexpr size_t kMaxResumeKeyBytes = 32 + 1 + 20;
// The longest file name (one path step) of a content file. Its download names,
// TARGET.XXXXXX.ghpart and TARGET.<key>.ghresume, add at most this much to it and must
// stay within the 255 bytes a file system allows for a name.
inline constexpr size_t kMaxDownloadSuffixBytes = 1 + kMaxResumeKeyBytes + std::char_traits<char>::length(kResumableSuffix);
inline constexpr size_t kMaxContentNameBytes = 255 - kMaxDownloadSuffixBytes;
static_assert(sizeof(".XXXXXX") - 1 + std::char_traits<char>::length(kDownloadTemporarySuffix) <= kMaxDownloadSuffixBytes);

}  // namespace engine

namespace engine::content {

// Why one step of a path (a folder or file name) cannot be carried, or empty: an
// empty, "." or ".." step, a "|" (the field separator), a line feed, a "\" (a
// separator on other systems), a NUL, or bytes that are not UTF-8 (the manifest and
// the build state are JSON).
std::string PathStepProblem(std::string_view step);

// Why a path listed in files.txt ("/"-separated, below StreamingAssets) cannot be
// downloaded, or empty: white space at either end (the update trims it), a step
// PathStepProblem refuses, or a file name longer than engine::kMaxContentNameBytes or
// ending in a suffix the update keeps for its own partial files (which it removes at
// start).
std::string ListedPathProblem(std::string_view path);

}  // namespace engine::content

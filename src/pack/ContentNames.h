#pragma once
// What a content path may hold so that every output of the packer can be listed in
// files.txt, read back by the update as the same path, and downloaded under the same
// name. The packer refuses a source or an output that breaks a rule before it writes
// anything; the fuzz target fuzz/pack_paths.cpp holds the rules against the reader.
#include <cstdint>
#include <string>
#include <string_view>

namespace pack {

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

// One files.txt line, line feed included: "path|md5|size|sha256".
std::string FilesListLine(std::string_view path, std::string_view md5, uint64_t size, std::string_view sha256);

}  // namespace pack

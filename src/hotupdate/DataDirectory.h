#pragma once
// Crash-safe changes to the writable data directory. Its "version.txt" says which
// content the directory holds, so it is written only after every other file is whole
// and verified, and it is the first thing removed when the directory is cleared: a
// kill at any moment leaves either no version or a version beside the files it names.
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/content/VersionFile.h"
#include "engine/http/WebRequest.h"

namespace GameHost::hotupdate {

inline constexpr const char* kVersionFileName = engine::content::kVersionFileName;
// Files being written carry this suffix until they are whole and renamed into place.
// (the engine's downloads use the same one, so one sweep finds both).
inline constexpr const char* kTemporarySuffix = engine::kDownloadTemporarySuffix;

// The temporary name beside `target` used while it is being written.
std::filesystem::path TemporaryPathFor(const std::filesystem::path& target);

// Writes `bytes` to a temporary file beside `file` (creating the folder), flushes it to
// the disk and renames it over `file`: the file is always either absent, old or whole.
// Raises std::runtime_error naming the file; the temporary file does not survive it.
void WriteFileWhole(const std::filesystem::path& file, std::string_view bytes);

// Records the content version, whole: call it after every other file is verified.
void WriteVersionFile(const std::filesystem::path& dataDirectory, std::string_view versionText);

// Deletes everything inside the data directory (the directory itself stays) but the
// entries named in `keep`, the version file first, made durable before anything else is
// removed. A missing directory is not an error. Raises std::runtime_error naming what
// could not be removed.
void ClearDataDirectory(const std::filesystem::path& dataDirectory, const std::unordered_set<std::string>& keep = {});

// Removes temporary files left by an interrupted write anywhere below the directory
// (symbolic links are not followed). Returns how many were removed; errors are skipped.
int RemoveLeftoverTemporaryFiles(const std::filesystem::path& dataDirectory);

// Partial bodies kept for resuming (engine::kResumableSuffix) that no file of the
// current round continues: removed, so that none of another version is ever stitched
// in or left behind. `keep` holds the full paths still wanted. Returns how many went.
int RemoveStalePartialDownloads(const std::filesystem::path& dataDirectory,
                                const std::unordered_set<std::string>& keep);

}  // namespace GameHost::hotupdate

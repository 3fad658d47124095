/*
 * Changes files so that their bytes reach the disk before the name that points to them.
 * WriteFileWhole is the base and the version file goes through it; a kill before its rename can
 * leave a temporary file, which RemoveLeftoverTemporaryFiles finds later by suffix. Writing and
 * clearing raise on failure, while the two sweeps share one walker that carries on or stops
 * quietly and returns a count.
 */
#include "hotupdate/DataDirectory.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace GameHost::hotupdate {

namespace {

std::runtime_error Failure(const std::string& what, const fs::path& path, const std::string& why) {
  return std::runtime_error("cannot " + what + " " + path.string() + ": " + why);
}

// Makes a rename or unlink in `dir` durable. A failure here only weakens durability.
void SyncDirectory(const fs::path& dir) {
  // An empty path means the current directory, since the parent of a bare file name is empty.
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool EndsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && std::string_view(s).substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

fs::path TemporaryPathFor(const fs::path& target) {
  fs::path temp = target;
  temp += kTemporarySuffix;
  return temp;
}

void WriteFileWhole(const fs::path& file, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) throw Failure("create the folder of", file, ec.message());
  // Being in the same folder keeps the rename within one file system, where it replaces the target
  // in one step.
  const fs::path temp = TemporaryPathFor(file);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw Failure("write", temp, std::strerror(errno));
  // Ends in a throw, so nothing after a call to it runs. The reason is passed in as a finished
  // string because close and unlink may change errno.
  auto abandon = [&](const std::string& why) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw Failure("write", file, why);
  };
  for (size_t done = 0; done < bytes.size();) {
    // A write may take fewer bytes than asked: of 10000, a first call may take 4096, and the next
    // starts there with 5904 left. Empty input skips the loop and still yields an empty file.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) abandon(std::strerror(errno));
    done += static_cast<size_t>(n);
  }
  // Must come before the rename, or a power loss could leave the new name on content that never
  // reached the disk.
  if (::fsync(fd) != 0) abandon(std::strerror(errno));
  // The descriptor must not be closed a second time, so this branch cleans up without `abandon`.
  if (::close(fd) != 0) {
    ::unlink(temp.c_str());
    throw Failure("write", file, std::strerror(errno));
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    std::string why = std::strerror(errno);
    ::unlink(temp.c_str());
    throw Failure("replace", file, why);
  }
  SyncDirectory(file.parent_path());
}

void WriteVersionFile(const fs::path& dataDirectory, std::string_view versionText) {
  WriteFileWhole(dataDirectory / kVersionFileName, versionText);
}

void ClearDataDirectory(const fs::path& dataDirectory, const std::unordered_set<std::string>& keep) {
  std::error_code ec;
  // The link itself is examined, so a data directory that is a symbolic link is left untouched, as
  // is a missing one.
  if (!fs::is_directory(fs::symlink_status(dataDirectory, ec))) return;
  const fs::path version = dataDirectory / kVersionFileName;
  // The version file goes even when `keep` names it. A dangling link of that name counts as
  // present.
  if (fs::exists(fs::symlink_status(version, ec))) {
    fs::remove_all(version, ec);
    if (ec) throw Failure("remove", version, ec.message());
    SyncDirectory(dataDirectory);
  }
  // Names are collected before anything is deleted, so removals cannot disturb the listing. `keep`
  // is matched against top-level names, so a kept folder stays with all its content.
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(dataDirectory, ec), end; !ec && it != end; it.increment(ec))
    if (!keep.contains(it->path().filename().string())) entries.push_back(it->path());
  if (ec) throw Failure("list", dataDirectory, ec.message());
  for (const fs::path& entry : entries) {
    fs::remove_all(entry, ec);  // does not follow symbolic links
    if (ec) throw Failure("remove", entry, ec.message());
  }
}

namespace {
// Removes the regular files below `dir` whose name ends with `suffix` and that `keep`
// (when given) does not name.
int RemoveBySuffix(const fs::path& dataDirectory, std::string_view suffix, const std::unordered_set<std::string>* keep) {
  int removed = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(dataDirectory, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code st;
    // The first test follows links, so the second is needed to leave a link to a regular file
    // alone.
    if (!it->is_regular_file(st) || it->is_symlink(st)) continue;
    if (!EndsWith(it->path().filename().string(), suffix)) continue;
    // Compared as text, so `keep` must spell paths just as the walk builds them from
    // `dataDirectory`.
    if (keep && keep->count(it->path().string())) continue;
    std::error_code rm;
    if (fs::remove(it->path(), rm)) ++removed;
  }
  return removed;
}
}  // namespace

int RemoveStalePartialDownloads(const fs::path& dataDirectory, const std::unordered_set<std::string>& keep) {
  return RemoveBySuffix(dataDirectory, engine::kResumableSuffix, &keep);
}

int RemoveLeftoverTemporaryFiles(const fs::path& dataDirectory) {
  return RemoveBySuffix(dataDirectory, kTemporarySuffix, nullptr);
}

}  // namespace GameHost::hotupdate

#pragma once
// Digests of verified files in the data directory, so that a file whose size,
// modification time and inode are unchanged since it was last verified is not hashed
// again. Kept in one file in the data directory (written whole: temporary file, flush,
// rename); an unreadable or corrupt cache file, or a corrupt line, only means those
// files are hashed again.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

namespace GameHost::hotupdate {

inline constexpr const char* kDigestCacheFileName = ".gamehost-digests";

// What identifies one state of a file on disk.
struct FileStamp {
  int64_t size = 0;
  int64_t mtimeNs = 0;
  uint64_t inode = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of a regular file; nullopt when it does not exist or is not a regular file.
std::optional<FileStamp> StampOf(const std::filesystem::path& file);

class DigestCache {
 public:
  struct Entry {
    FileStamp stamp;
    std::string md5;
    std::string sha256;  // may be empty (not computed)
  };

  // An empty cache for a missing, unreadable or corrupt file.
  static DigestCache Load(const std::filesystem::path& dataDirectory);
  // Raises std::runtime_error naming the file when it cannot be written.
  void Save(const std::filesystem::path& dataDirectory) const;

  // The entry for `relativePath` when its stamp equals `stamp`.
  const Entry* Find(const std::string& relativePath, const FileStamp& stamp) const;
  // Records a verified file. A file modified less than a moment before `hashedAtNs`
  // (the time its digest was taken) is not recorded: a later change within the same
  // time-stamp tick would go unseen, so it is hashed again next time.
  void Record(const std::string& relativePath, Entry entry, int64_t hashedAtNs);
  void Forget(const std::string& relativePath);
  size_t size() const { return entries_.size(); }

 private:
  std::unordered_map<std::string, Entry> entries_;
};

// The wall clock in nanoseconds, as file modification times are stamped.
int64_t WallClockNs();

}  // namespace GameHost::hotupdate

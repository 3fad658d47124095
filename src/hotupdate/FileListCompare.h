#pragma once
// Which files of the server's list must be downloaded: the list compared with the data
// directory's files and the package's own copies. Pure: the local digests come in as
// data (DigestScan computes them off the game thread).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "hotupdate/UpdateLists.h"

namespace GameHost::hotupdate {

// One file to download.
struct DownloadRecord {
  std::string url;        // base address + listed path + "?v=" + version, path and version percent-encoded
  std::string localfile;  // data path + listed path, trimmed
  int64_t size = 0;
  std::string md5;        // as listed
  std::string sha256;     // as listed (trimmed), empty when the list has none
  std::string path;       // the listed path
};

struct CompareSettings {
  std::string dataPath;  // the data directory path the listed paths are appended to
  std::string baseUrl;   // server address up to and including "StreamingAssets/"
  std::string version;   // the "?v=" value of every download (newVersion)
  bool checkSha256 = false;  // a local file is current only when its SHA-256 matches too
};

// What is known of the local copy of one listed file.
struct LocalDigest {
  std::string md5;
  std::string sha256;  // empty when not computed
};

struct Comparison {
  std::vector<DownloadRecord> records;  // in list order, no address twice
  int64_t needDownloadSize = 0;
};

// The local path of a listed file.
std::string LocalPathFor(const CompareSettings& settings, const ListedFile& file);

// The "?v=" part of every address the update asks for, its value percent-encoded.
std::string VersionQuery(std::string_view value);

// `local[i]` is the digest of the local copy of list.files[i], nullopt when it does not
// exist. Addresses in `known` (records queued by an earlier run) are not added again.
// Raises UpdateInputError when the sizes add up beyond 64 bits.
Comparison CompareFileList(const FileList& list, const PackageDigests& package, const CompareSettings& settings,
                           const std::vector<std::optional<LocalDigest>>& local,
                           const std::unordered_set<std::string>& known = {});

// The most downloads in flight for `records` files: 10 below 50, up to 100 from 1000 on.
int DownloadLimitFor(size_t records);

}  // namespace GameHost::hotupdate

/*
 * Holds digests in a map from path to entry, each valid for one stamp of its file. Load fills the
 * map from a text file with a header and one line per entry, Find answers only on an equal stamp,
 * and Save writes the map back. Record and Forget change memory alone, so their effect is lost
 * without a Save. Doubtful input ends as a missing entry, which costs a new hash and nothing more.
 */
#include "hotupdate/DigestCache.h"

#include <charconv>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>

#include "hotupdate/DataDirectory.h"

namespace GameHost::hotupdate {

namespace {

// Compared as a whole line, so a new line layout needs a new text here; older files then load as
// empty.
constexpr std::string_view kHeader = "gamehost digest cache 1";
constexpr int64_t kRacyWindowNs = 2'000'000'000;  // coarse file systems stamp in seconds
constexpr size_t kMaxCacheFile = 64 << 20;        // far above any real list

// Upper-case digits are refused, so digests must arrive in lower case.
bool IsHex(std::string_view s, size_t size) {
  if (s.size() != size) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

template <class T>
bool ParseNumber(std::string_view s, T& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // Checking the end rejects trailing characters: "12x" parses as 12 but stops before the x.
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

// "size mtime inode md5 sha256-or-dash path": the path last, since it may hold spaces.
std::optional<std::pair<std::string, DigestCache::Entry>> ParseLine(std::string_view line) {
  DigestCache::Entry e;
  std::string_view fields[5];
  // Each round cuts one field at the next space, and what is left after five is the path. A line
  // ending in "- ui/a b.png" keeps "ui/a b.png" whole. The fields are views into the caller's
  // line, so they are copied into the entry below.
  for (auto& field : fields) {
    size_t at = line.find(' ');
    if (at == std::string_view::npos) return std::nullopt;
    field = line.substr(0, at);
    line.remove_prefix(at + 1);
  }
  if (!ParseNumber(fields[0], e.stamp.size) || !ParseNumber(fields[1], e.stamp.mtimeNs) ||
      !ParseNumber(fields[2], e.stamp.inode) || !IsHex(fields[3], 32) ||
      !(fields[4] == "-" || IsHex(fields[4], 64)) || line.empty())
    return std::nullopt;
  e.md5 = fields[3];
  if (fields[4] != "-") e.sha256 = fields[4];
  return std::make_pair(std::string(line), std::move(e));
}

}  // namespace

std::optional<FileStamp> StampOf(const std::filesystem::path& file) {
  struct stat st{};
  // This call follows links, so a link to a regular file yields the stamp of its target.
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{static_cast<int64_t>(st.st_size),
                   static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                   static_cast<uint64_t>(st.st_ino)};
}

int64_t WallClockNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

DigestCache DigestCache::Load(const std::filesystem::path& dataDirectory) {
  DigestCache cache;
  std::error_code ec;
  auto file = dataDirectory / kDigestCacheFileName;
  auto size = std::filesystem::file_size(file, ec);
  if (ec || size > kMaxCacheFile) return cache;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return cache;
  // A line that does not parse is passed over, and of two lines for one path the later wins.
  while (std::getline(in, line))
    if (auto parsed = ParseLine(line)) cache.entries_.insert_or_assign(std::move(parsed->first), std::move(parsed->second));
  return cache;
}

void DigestCache::Save(const std::filesystem::path& dataDirectory) const {
  std::ostringstream out;
  out << kHeader << '\n';
  for (const auto& [path, e] : entries_) {
    // A line break in the path would split its entry in two on loading, so such a file is left
    // out.
    if (path.find('\n') != std::string::npos) continue;
    out << e.stamp.size << ' ' << e.stamp.mtimeNs << ' ' << e.stamp.inode << ' ' << e.md5 << ' '
        << (e.sha256.empty() ? std::string("-") : e.sha256) << ' ' << path << '\n';
  }
  WriteFileWhole(dataDirectory / kDigestCacheFileName, out.str());
}

// The pointer leads into the map: it survives the insertion of other paths but not the removal of
// its own.
const DigestCache::Entry* DigestCache::Find(const std::string& relativePath, const FileStamp& stamp) const {
  auto it = entries_.find(relativePath);
  return it != entries_.end() && it->second.stamp == stamp ? &it->second : nullptr;
}

void DigestCache::Record(const std::string& relativePath, Entry entry, int64_t hashedAtNs) {
  // A refused entry also drops the older one for that path. With a hash time of 10 s the limit is
  // 8 s: a file changed at 8.5 s is refused, one changed at 8 s is kept. A modification time in
  // the future is refused too.
  if (!IsHex(entry.md5, 32) || (!entry.sha256.empty() && !IsHex(entry.sha256, 64)) ||
      entry.stamp.mtimeNs > hashedAtNs - kRacyWindowNs) {
    entries_.erase(relativePath);
    return;
  }
  entries_.insert_or_assign(relativePath, std::move(entry));
}

void DigestCache::Forget(const std::string& relativePath) { entries_.erase(relativePath); }

}  // namespace GameHost::hotupdate

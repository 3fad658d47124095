/*
 * Decides which listed files need downloading and builds their records. Each entry passes the
 * package check, the local digest check and the duplicate check in turn, and what remains adds to
 * the total size.
 */
#include "hotupdate/FileListCompare.h"

#include <array>

#include "engine/http/UrlEncoding.h"
#include "engine/base/Digest.h"

namespace GameHost::hotupdate {

std::string VersionQuery(std::string_view value) { return "?v=" + engine::PercentEncode(value, false); }

std::string LocalPathFor(const CompareSettings& settings, const ListedFile& file) {
  return std::string(engine::AsciiTrim(settings.dataPath + file.path));
}

Comparison CompareFileList(const FileList& list, const PackageDigests& package, const CompareSettings& settings,
                           const std::vector<std::optional<LocalDigest>>& local,
                           const std::unordered_set<std::string>& known) {
  Comparison out;
  std::unordered_set<std::string> added;
  for (size_t i = 0; i < list.files.size(); ++i) {
    const ListedFile& f = list.files[i];
    const std::string_view md5 = engine::AsciiTrim(f.md5);
    // A `local` shorter than the list means its remaining files are treated as absent.
    const std::optional<LocalDigest>& have = i < local.size() ? local[i] : std::nullopt;
    // The package copy counts only when no local file exists; a stale local file is downloaded
    // again even if the package has the right one.
    if (!have) {
      auto copy = package.find(f.path);
      if (copy != package.end() && engine::AsciiTrim(copy->second) == md5) continue;  // the package's copy is current
    }
    std::string url = settings.baseUrl + engine::PercentEncode(f.path, true) + VersionQuery(settings.version);
    const bool shaNeeded = settings.checkSha256 && !f.sha256.empty();
    if (have && have->md5 == md5 && (!shaNeeded || engine::SameHexDigest(have->sha256, f.sha256))) continue;
    // Duplicates leave before the sum, so their size is not counted twice. The version is part of
    // the address, so a record known under another version does not match.
    if (known.count(url) || added.count(url)) continue;
    if (__builtin_add_overflow(out.needDownloadSize, f.size, &out.needDownloadSize))
      throw UpdateInputError("files.txt sizes add up beyond 64 bits at line " + std::to_string(f.line));
    // Must come before the next line, which moves url away.
    added.insert(url);
    out.records.push_back({std::move(url), LocalPathFor(settings, f), f.size, f.md5, f.sha256, f.path});
  }
  return out;
}

int DownloadLimitFor(size_t records) {
  struct Step {
    size_t below;
    int limit;
  };
  static constexpr std::array<Step, 4> kSteps{{{50, 10}, {100, 20}, {500, 30}, {1000, 50}}};
  // The bounds are exclusive: 49 records give 10, 50 give 20, 999 give 50.
  for (const Step& s : kSteps)
    if (records < s.below) return s.limit;
  return 100;
}

}  // namespace GameHost::hotupdate

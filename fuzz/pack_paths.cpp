// The packer's path rules against the update's readers: every path the packer would
// list must come back unchanged through each way the update carries it, so that what
// packs also downloads. The input is a "/"-separated path of arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/http/UrlEncoding.h"
#include "hotupdate/FileListCompare.h"
#include "engine/content/ContentNames.h"

using namespace GameHost::hotupdate;

namespace {

constexpr const char* kMd5 = "0123456789abcdef0123456789abcdef";
constexpr const char* kSha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const CompareSettings kSettings{"/data/", "http://s/StreamingAssets/", "1", false};

// The listed file as the update reads it back from its files.txt line.
ListedFile ThroughFilesTxt(const std::string& path) {
  FileList list = ReadServerFileList(engine::content::FilesListLine(path, kMd5, 7, kSha256));
  if (list.files.size() != 1 || !list.skipped.empty()) std::abort();
  const ListedFile& f = list.files.front();
  if (f.path != path || f.md5 != kMd5 || f.size != 7 || f.sha256 != kSha256) std::abort();
  return f;
}

// The download the update makes of it: the file it saves.
DownloadRecord ThroughTheDownload(const ListedFile& f) {
  FileList list;
  list.files.push_back(f);
  Comparison c = CompareFileList(list, {}, kSettings, {std::nullopt});
  if (c.records.size() != 1) std::abort();
  const DownloadRecord& r = c.records.front();
  if (r.localfile != kSettings.dataPath + f.path || r.path != f.path) std::abort();
  return r;
}

// The server's reading of an encoded path: "%XX" back to its byte.
std::string PercentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path(reinterpret_cast<const char*>(data), size);
  if (!engine::content::ListedPathProblem(path).empty()) return 0;
  DownloadRecord record = ThroughTheDownload(ThroughFilesTxt(path));
  // The address: after the base, the encoded path and the version value; decoded, the
  // path is `path` again, and nothing in it can end the path early.
  const std::string& url = record.url;
  const std::string query = "?v=" + engine::PercentEncode(kSettings.version, false);
  if (!url.starts_with(kSettings.baseUrl) || !url.ends_with(query)) std::abort();
  const std::string_view encoded =
      std::string_view(url).substr(kSettings.baseUrl.size(), url.size() - kSettings.baseUrl.size() - query.size());
  if (encoded.find_first_of("?# \t") != std::string_view::npos) std::abort();
  if (PercentDecode(encoded) != path) std::abort();
  return 0;
}

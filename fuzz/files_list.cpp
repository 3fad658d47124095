// The file-list reader and the comparison over any bytes: either an UpdateInputError or
// a list whose every path stays inside the content root, whose digests are hexadecimal
// of their length, with sizes that add up and addresses that carry no raw space, "#",
// "?" (but the one of "?v="), control or non-ASCII byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hotupdate/FileListCompare.h"

using namespace GameHost::hotupdate;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  PackageDigests package = ReadPackageFileList(body);
  try {
    FileList list = ReadServerFileList(body);
    int lastLine = 0;
    for (const ListedFile& f : list.files) {
      if (!UnsafePathReason(f.path).empty() || f.size < 0 || f.line <= lastLine) std::abort();
      if (engine::AsciiTrim(f.md5).size() != 32 || (!f.sha256.empty() && f.sha256.size() != 64)) std::abort();
      lastLine = f.line;
    }
    for (const auto& s : list.skipped)
      if (UnsafePathReason(s.path).empty()) std::abort();
    CompareSettings settings{"/data/", "http://s/StreamingAssets/", "1", false};
    Comparison c = CompareFileList(list, package, settings, {});
    int64_t sum = 0;
    for (const DownloadRecord& r : c.records) {
      sum += r.size;
      if (r.localfile.rfind("/data/", 0) != 0) std::abort();
      const std::string_view rest = std::string_view(r.url).substr(settings.baseUrl.size());
      const size_t query = rest.find('?');
      if (query == std::string_view::npos || rest.substr(query, 3) != "?v=" || rest.find('?', query + 1) != std::string_view::npos)
        std::abort();
      for (unsigned char c : rest)
        if (c <= ' ' || c >= 0x7f || c == '#') std::abort();
    }
    if (sum != c.needDownloadSize || c.records.size() > list.files.size()) std::abort();
  } catch (const UpdateInputError&) {
  }
  return 0;
}

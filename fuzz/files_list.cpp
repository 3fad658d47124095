// The file-list reader and the comparison over any bytes: either an UpdateInputError or
// a list whose every path stays inside the content root, with sizes that add up.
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
    }
    if (sum != c.needDownloadSize || c.records.size() > list.files.size()) std::abort();
  } catch (const UpdateInputError&) {
  }
  return 0;
}

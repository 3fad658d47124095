// The URL list reader over any bytes: a list of entries or an UpdateInputError, and the
// entry choice only ever copies the addresses of an entry that was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hotupdate/UpdateLists.h"

using namespace GameHost::hotupdate;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view xml(reinterpret_cast<const char*>(data), size);
  try {
    auto entries = ParseUrlConfig(xml);
    UrlList list{"keep/", "keep.apk"};
    auto used = ApplyUrlConfig(entries, "com.gamehost.demo", list);
    if (used.size() > 2) std::abort();
    if (used.empty() && (list.hotUpdateUrl != "keep/" || list.apkUrl != "keep.apk")) std::abort();
    if (!used.empty() && (list.hotUpdateUrl != used.back()->hotUpdateUrl || list.apkUrl != used.back()->apkUrl))
      std::abort();
    for (const UrlEntry* e : used)
      if (e->packageName != "com.gamehost.demo" && e->packageName != "publish") std::abort();
  } catch (const UpdateInputError&) {
  }
  return 0;
}

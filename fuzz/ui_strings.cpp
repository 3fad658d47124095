// The UI string table from arbitrary bytes: it is loaded or refused with an exception,
// and a refused table leaves the one in use unchanged.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "engine/ui/UIPackage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using engine::ui::UIStrings;
  UIStrings::LoadXml(R"(<resources><string name="keep">kept</string></resources>)");
  try {
    UIStrings::LoadXml(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
    const std::string* kept = UIStrings::Find("keep");
    if (!kept || *kept != "kept" || UIStrings::size() != 1) std::abort();
  }
  return 0;
}

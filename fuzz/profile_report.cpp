// The profile reader of `gamehost report`: for any bytes it either gives frames whose
// series all have one value per frame, or refuses with a one-line ProfileError; the page
// built from what it accepts never leaves its data script open.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "profiler/ProfileReport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    Profiling::Profile p = Profiling::ParseProfile(text, "fuzz");
    if (p.frame.empty() || p.workMs.size() != p.frame.size() || p.time.size() != p.frame.size()) std::abort();
    for (const auto& [name, values] : p.series)
      if (values.size() != p.frame.size()) std::abort();
    const std::string page = Profiling::BuildReportHtml(p, {"", "", ""}, "fuzz");
    const size_t dataStart = page.find("id=\"profile-data\">");
    const size_t dataEnd = page.find("</script>", dataStart);
    if (dataStart == std::string::npos || dataEnd == std::string::npos) std::abort();
  } catch (const Profiling::ProfileError& e) {
    if (std::string_view(e.what()).find('\n') != std::string_view::npos) std::abort();
  }
  return 0;
}

// The version reader and the version decision over any bytes: a version (trimmed) or a
// named fault, never a crash; the decision stops exactly when the server text lacks numbers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hotupdate/VersionDecision.h"

using namespace GameHost::hotupdate;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  VersionRead r = ReadVersionText(body, "version.txt");
  if ((r.fault == VersionFault::None) != r.version.has_value()) std::abort();
  if (r.version && r.version->text.size() > body.size()) std::abort();
  if (r.version && engine::AsciiTrim(r.version->text) != r.version->text) std::abort();  // no line end in a version
  if (!r.version && r.message.find("version.txt") == std::string::npos) std::abort();

  VersionDecision d = DecideVersion({body, "Version=1.2.3", body, true});
  if ((d.outcome == VersionOutcome::Stop) != (r.fault == VersionFault::TooFewParts)) std::abort();
  if ((d.outcome == VersionOutcome::Failed) != (r.fault == VersionFault::NotANumber)) std::abort();
  VersionDecision asLocal = DecideVersion({"Version=1.2.3", body, body, true});
  if (asLocal.outcome == VersionOutcome::Stop) std::abort();
  return 0;
}

// SDK scenario files are given on the command line: arbitrary bytes as a scenario are
// either taken or rejected with an error, never a crash.
#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/platform/SdkActivity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto doc = nlohmann::ordered_json::parse(std::string(reinterpret_cast<const char*>(data), size), nullptr, false);
  if (doc.is_discarded()) return 0;
  try {
    engine::java::SdkActivity::SetScenario(doc);
  } catch (const std::runtime_error&) {
  }
  return 0;
}

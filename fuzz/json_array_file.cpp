// Array files (the events file) are read element by element: for any bytes the elements
// handed over are exactly those of a whole-document parse, and anything that is not one
// JSON array is refused with an error.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/base/JsonFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An in-memory regular file, named through /proc.
  static const int fd = ::memfd_create("json_array_file", 0);
  if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  const auto whole = nlohmann::json::parse(data, data + size, nullptr, false);
  nlohmann::json elements = nlohmann::json::array();
  bool refused = false;
  try {
    engine::ReadJsonArrayFile(path, "fuzz file", size + 1,
                              [&](nlohmann::json e, size_t i) {
                                if (i != elements.size()) std::abort();
                                elements.push_back(std::move(e));
                              });
  } catch (const std::runtime_error&) {
    refused = true;
  }
  const bool isArray = !whole.is_discarded() && whole.is_array();
  if (refused == isArray) std::abort();
  if (isArray && elements != whole) std::abort();
  return 0;
}

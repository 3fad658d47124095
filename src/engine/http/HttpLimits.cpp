#include "engine/http/HttpLimits.h"

#include <mutex>

#include "engine/base/Settings.h"
#include "engine/base/ProcessState.h"

namespace engine::http {

namespace {

HttpLimits Read() {
  HttpLimits l;
  l.connectTimeoutSeconds = Settings::GetInt("http.connectTimeoutSeconds");
  l.stallTimeoutSeconds = Settings::GetInt("http.stallTimeoutSeconds");
  l.stallBytesPerSecond = Settings::GetInt("http.stallBytesPerSecond");
  l.maxBodyBytes = Settings::GetInt("http.maxBodyBytes");
  l.maxFileBytes = Settings::GetInt("http.maxFileBytes");
  l.maxTransfers = Settings::GetInt("http.maxTransfers");
  l.maxHeaderBytes = Settings::GetInt("http.maxHeaderBytes");
  l.maxRedirects = Settings::GetInt("http.maxRedirects");
  return l;
}

struct Cache {
  uint64_t generation = 0;
  HttpLimits limits;
  bool valid = false;
};

}  // namespace

// Read once per change of the settings: a frame that starts thousands of requests
// does not look up eight settings for each.
HttpLimits HttpLimits::FromSettings() {
  auto& cache = ProcessState::Get<Locked<Cache>>();
  std::lock_guard lock(cache.mutex);
  Cache& c = cache.value;
  const uint64_t now = Settings::Generation();
  if (!c.valid || c.generation != now) {
    c.limits = Read();
    c.generation = now;
    c.valid = true;
  }
  return c.limits;
}

}  // namespace engine::http

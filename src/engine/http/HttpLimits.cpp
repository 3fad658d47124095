#include "engine/http/HttpLimits.h"

#include <mutex>

#include "engine/base/Settings.h"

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

}  // namespace

// Read once per change of the settings: a frame that starts thousands of requests
// does not look up eight settings for each.
HttpLimits HttpLimits::FromSettings() {
  static std::mutex mutex;
  static uint64_t generation = 0;
  static HttpLimits cached;
  static bool valid = false;
  std::lock_guard lock(mutex);
  const uint64_t now = Settings::Generation();
  if (!valid || generation != now) {
    cached = Read();
    generation = now;
    valid = true;
  }
  return cached;
}

}  // namespace engine::http

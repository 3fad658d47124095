#include "engine/http/HttpLimits.h"

#include <string_view>

#include "engine/base/Settings.h"

namespace engine::http {

namespace {

int64_t Positive(std::string_view key, int64_t fallback) {
  const int64_t value = Settings::GetInt(key, fallback);
  return value >= 1 ? value : fallback;
}

}  // namespace

HttpLimits HttpLimits::FromSettings() {
  HttpLimits d;
  HttpLimits l;
  l.connectTimeoutSeconds = Positive("http.connectTimeoutSeconds", d.connectTimeoutSeconds);
  l.stallTimeoutSeconds = Positive("http.stallTimeoutSeconds", d.stallTimeoutSeconds);
  l.stallBytesPerSecond = Positive("http.stallBytesPerSecond", d.stallBytesPerSecond);
  l.maxBodyBytes = Positive("http.maxBodyBytes", d.maxBodyBytes);
  l.maxFileBytes = Positive("http.maxFileBytes", d.maxFileBytes);
  l.maxTransfers = Positive("http.maxTransfers", d.maxTransfers);
  l.maxHeaderBytes = Positive("http.maxHeaderBytes", d.maxHeaderBytes);
  l.maxRedirects = Settings::GetInt("http.maxRedirects", d.maxRedirects);
  if (l.maxRedirects < 0) l.maxRedirects = d.maxRedirects;
  return l;
}

}  // namespace engine::http

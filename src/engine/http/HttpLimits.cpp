#include "engine/http/HttpLimits.h"

#include "engine/base/Settings.h"

namespace engine::http {

HttpLimits HttpLimits::FromSettings() {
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

}  // namespace engine::http

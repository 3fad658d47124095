#pragma once
// Limits of the engine's HTTP requests, each a setting of settings.json (read when a
// request is sent):
//   http.connectTimeoutSeconds   10     giving up on a connection not made by then
//   http.stallTimeoutSeconds     30     giving up when the body arrives slower than
//   http.stallBytesPerSecond      1       this many bytes per second over that time
//   http.maxBodyBytes            64 MiB a body kept in memory
//   http.maxFileBytes            4 GiB  a body streamed to a file
//   http.maxTransfers            100    transfers in flight at once (others wait)
//   http.maxRedirects            10
//   http.maxHeaderBytes          64 KiB the response headers (of every response of a redirect chain)
#include <cstdint>

namespace engine::http {

struct HttpLimits {
  int64_t connectTimeoutSeconds = 10;
  int64_t stallTimeoutSeconds = 30;
  int64_t stallBytesPerSecond = 1;
  int64_t maxBodyBytes = int64_t{64} << 20;
  int64_t maxFileBytes = int64_t{4} << 30;
  int64_t maxTransfers = 100;
  int64_t maxRedirects = 10;
  int64_t maxHeaderBytes = int64_t{64} << 10;
  // Not a setting: a caller's overall deadline for one transfer (WebRequest::SetTimeout).
  int64_t timeoutSeconds = 0;  // 0: none

  // The settings (their defaults and ranges are those of the settings table; the values
  // above are the same defaults, for requests made without settings).
  static HttpLimits FromSettings();
};

}  // namespace engine::http

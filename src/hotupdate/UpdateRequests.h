#pragma once
// The requests of the content update: each sent with the update's overall deadline, so a
// server that trickles its answer cannot hold the update forever.
#include <memory>
#include <string>

#include "engine/http/WebRequest.h"
#include "hotupdate/FileDownload.h"

namespace GameHost::hotupdate {

// The "?v=" value of requests that must not come from a cache.
std::string TimeStamp();

// Sends `request` with the update's deadline (hotupdate.requestTimeoutSeconds).
std::shared_ptr<engine::WebRequest> SendUpdateRequest(std::shared_ptr<engine::WebRequest> request);

// A small list of the server read in memory: its body may not be larger than `limit`.
std::shared_ptr<engine::WebRequest> GetSmallList(const std::string& url, int64_t limit);

// A result the update treats as a failed request.
bool RequestFailed(engine::WebResult r);

// The new application package, through the engine's download-to-file mode.
std::unique_ptr<FileDownload> StartPackageDownload(const std::string& url, const std::string& path);

}  // namespace GameHost::hotupdate

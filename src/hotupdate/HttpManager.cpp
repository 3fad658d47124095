/*
 * Runs each GET as a frame task that sends the request, waits for it and hands the outcome to the
 * callback.
 */
#include "hotupdate/HttpManager.h"

#include <memory>
#include <utility>

#include "engine/http/WebRequest.h"

namespace GameHost {

void HttpManager::HttpGet(const std::string& url, binding::LuaCallback func) {
  StartTask(OnHttpGet(url, std::move(func)));
}

// Both parameters are taken by value, because the suspended task outlives the arguments of
// HttpGet.
engine::FrameTask HttpManager::OnHttpGet(std::string url, binding::LuaCallback func) {
  std::shared_ptr<engine::WebRequest> request = engine::WebRequest::Get(std::move(url));
  request->Send();
  co_await *request;
  const bool ok = request->result() == engine::WebResult::Success;
  const std::string text = ok ? request->text() : request->error();
  request.reset();
  func.Invoke(ok, text);  // does nothing when the script state is gone
}

}  // namespace GameHost

#pragma once
// Plain HTTP GET for the scripts: each call runs in its own frame task on this
// component, which holds the address, the script's function and the request; the
// function receives (true, body) or (false, error text) once, and is then released.
// Destroying the component abandons the tasks, which cancels their requests.
#include <string>

#include "binding/Binding.h"
#include "core/MonoSingleton.h"
#include "engine/frame/FrameTask.h"

namespace GameHost {

class HttpManager : public MonoSingleton<HttpManager> {
 public:
  // Starts OnHttpGet and returns at once.
  void HttpGet(const std::string& url, binding::LuaCallback func);
  engine::FrameTask OnHttpGet(std::string url, binding::LuaCallback func);
};

}  // namespace GameHost

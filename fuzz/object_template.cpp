// Object templates come with downloaded content: read arbitrary bytes as one and, when
// it reads, instantiate it into the scene.
#include <cstdint>
#include <string_view>

#include "engine/base/Log.h"
#include "engine/Engine.h"
#include "engine/scene/ObjectTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (engine::Log::SetEchoToStderr(false), true);
  (void)quiet;
  auto t = engine::ObjectTemplate::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (t) {
    t->Instantiate();
    engine::Engine::Instance().DestroyAll();
  }
  engine::Log::ClearEntries();
  return 0;
}

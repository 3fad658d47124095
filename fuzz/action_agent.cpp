// Action configurations come with downloaded content: read arbitrary bytes as one and,
// when it reads, make each effect it carries once.
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "engine/Engine.h"
#include "engine/base/Log.h"
#include "engine/scene/ActionAgent.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/ObjectTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (engine::Log::SetEchoToStderr(false), true);
  (void)quiet;
  try {
    auto agent = engine::ActionAgent::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& action : agent->actionList)
      for (const auto& fire : action.actionFireDatas)
        if (fire.effectData.effectObj) (void)fire.effectData.effectObj->Instantiate();
    engine::Engine::Instance().DestroyAll();
  } catch (const std::invalid_argument&) {
  }
  engine::Log::ClearEntries();
  return 0;
}

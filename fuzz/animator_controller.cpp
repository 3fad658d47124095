// Animator controllers come with downloaded content: read arbitrary bytes as one and,
// when it reads, play it for a few frames with every parameter set and cleared.
#include <cstdint>
#include <string_view>

#include "engine/Engine.h"
#include "engine/base/Log.h"
#include "engine/scene/Animator.h"
#include "engine/scene/AnimatorController.h"
#include "engine/scene/GameObject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (engine::Log::SetEchoToStderr(false), true);
  (void)quiet;
  auto c = engine::AnimatorController::TryParse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr);
  if (c) {
    auto go = engine::GameObject::Create("model");
    auto animator = go->AddComponent<engine::Animator>();
    animator->SetController(c);
    for (int round = 0; round < 4; ++round) {
      for (const auto& p : c->parameters()) animator->SetBool(p.name, round % 2 == 0);
      animator->Advance(0.37f * static_cast<float>(round + 1));
      (void)animator->GetCurrentAnimatorStateInfo(0);
    }
    engine::Engine::Instance().DestroyAll();
  }
  engine::Log::ClearEntries();
  return 0;
}

/*
 * Forwards enter and exit contacts of a Collider on the same object to script entry points. Attach
 * installs the two handlers, each contact goes through Report, and OnDestroy removes them again.
 */
#include "presentation/Trigger.h"

#include <exception>
#include <string>

#include "core/EntryPoints.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/physics/Collider.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/ObjectTemplate.h"

namespace GameHost {

void Trigger::Attach() {
  // Awake and Start both come here; once a collider is held, the second call changes nothing.
  if (!collider_.expired()) return;
  auto collider = gameObject().GetComponent<engine::Collider>();
  if (!collider) return;
  collider_ = collider;
  // The handlers hold the component weakly: the collider may outlive it.
  std::weak_ptr<Trigger> self = SharedFrom(this);
  // Only the pointer to the function name is captured, so callers must pass strings that outlive
  // the handlers, as literals do.
  auto handler = [self](const char* function) {
    return [self, function](engine::GameObject& other) {
      if (auto t = self.lock(); t && !t->IsDestroyed()) t->Report(function, other);
    };
  };
  collider->SetTriggerHandlers(handler("GameLogic.OnTriggerEnter"), handler("GameLogic.OnTriggerExit"));
}

void Trigger::Report(const char* function, engine::GameObject& other) {
  // Errors stop here so that they do not unwind into the collider's caller. ScriptError comes
  // first to log its fuller description.
  try {
    CallEntryPoint(function, gameObject().self(), other.self());
  } catch (const binding::ScriptError& e) {
    engine::Log::Error(e.Describe());
  } catch (const std::exception& e) {
    engine::Log::Error(e.what());
  }
}

void Trigger::OnDestroy() {
  // The collider may already be gone, in which case there are no handlers to clear.
  if (auto collider = collider_.lock()) collider->SetTriggerHandlers(nullptr, nullptr);
  collider_.reset();
}

void Trigger::RegisterComponentType() {
  if (engine::ComponentFactory::Has("GameHost.Trigger")) return;
  engine::ComponentFactory::Register("GameHost.Trigger",
                                     [](engine::GameObject& go, const nlohmann::json&) { go.AddComponent<Trigger>(); });
}

}  // namespace GameHost

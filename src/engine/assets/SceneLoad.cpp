/*
 * Runs a scene load in two stages: Start() finds the bundle and queues the read on a worker, and
 * Poll() takes in the result and brings the scene to life. Nothing moves forward between polls, so
 * a load that nobody asks about stays unactivated even when its read has long finished.
 */
#include "engine/assets/SceneLoad.h"

#include <chrono>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/LoadWorkers.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/scene/ObjectTemplate.h"
#include "engine/scene/Scene.h"

namespace engine {

std::shared_ptr<SceneLoadOperation> SceneLoadOperation::Start(std::string sceneName, LoadSceneMode mode) {
  auto op = std::make_shared<SceneLoadOperation>();
  op->name_ = sceneName;
  op->mode_ = mode;
  std::shared_ptr<AssetBundle> holder;
  for (auto& bundle : AssetBundle::GetAllLoadedAssetBundles())
    if (!bundle->IsDestroyed() && bundle->GetKind(sceneName) == SceneDescription::kKind) {
      holder = bundle;
      break;
    }
  if (!holder) {
    op->error_ = Format("Scene '{0}' is not in any loaded asset bundle", sceneName);
    // Both flags are set so that Poll() touches neither the empty future nor the null scene_.
    op->read_ = op->activated_ = true;
    Log::Error(op->error_);
    return op;
  }
  // The lambda shares ownership of the bundle until the read ends; what it throws surfaces at
  // pending_.get().
  op->pending_ = LoadWorkers::Run([holder, sceneName]() -> std::shared_ptr<SceneDescription> {
    auto bytes = holder->LoadBytes(sceneName);
    if (!bytes) throw std::runtime_error("the scene cannot be read from its bundle");
    std::string error;
    auto scene = SceneDescription::Parse(*bytes, &error);
    if (!scene) throw std::runtime_error(error);
    return scene;
  });
  return op;
}

void SceneLoadOperation::Poll() const {
  // A zero wait keeps polling from blocking, and read_ stops a second get() on a spent future.
  if (!read_ && pending_.valid() && pending_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    try {
      scene_ = pending_.get();
    } catch (const std::exception& e) {
      error_ = Format("Scene '{0}' cannot be loaded: {1}", name_, e.what());
      Log::Error(error_);
      // Ends the load here, since scene_ is null and must not reach Instantiate().
      activated_ = true;
    }
    read_ = true;
  }
  if (read_ && !activated_ && allowSceneActivation) {
    activated_ = true;
    if (mode_ == LoadSceneMode::Single) SceneManager::LoadScene(name_);
    scene_->Instantiate();
  }
}

bool SceneLoadOperation::isDone() const {
  Poll();
  return activated_;
}

float SceneLoadOperation::progress() const {
  Poll();
  return activated_ ? 1.0f : read_ ? 0.9f : 0.0f;
}

// Does not poll: a failed read shows up here only after isDone() or progress() has taken it in.
const std::string& SceneLoadOperation::error() const { return error_; }

}  // namespace engine

/*
 * Hands scene loads to the SceneGraph and then tells the listeners, which are kept under ids
 * counted up from 1.
 */
#include "engine/scene/Scene.h"

#include <utility>
#include <vector>

#include "engine/scene/SceneGraph.h"
#include "engine/base/ProcessState.h"

namespace engine {

namespace {
struct SceneListeners {
  uint64_t next = 1;
  std::vector<std::pair<uint64_t, SceneManager::Listener>> all;
};
SceneListeners& TheListeners() { return ProcessState::Get<SceneListeners>(); }
}  // namespace

const std::string& SceneManager::activeSceneName() { return SceneGraph::Instance().sceneName(); }

void SceneManager::LoadScene(const std::string& name) {
  SceneGraph::Instance().LoadEmptyScene(name);
  // The calls go over a copy, so a listener may add or remove listeners; one removed during the
  // round is still called in it, and one added is not.
  auto listeners = TheListeners().all;
  for (auto& [id, fn] : listeners)
    if (fn) fn(name);
}

uint64_t SceneManager::AddSceneLoadedListener(Listener listener) {
  auto& listeners = TheListeners();
  listeners.all.emplace_back(listeners.next, std::move(listener));
  return listeners.next++;
}

void SceneManager::RemoveSceneLoadedListener(uint64_t id) {
  std::erase_if(TheListeners().all, [id](const auto& entry) { return entry.first == id; });
}

}  // namespace engine

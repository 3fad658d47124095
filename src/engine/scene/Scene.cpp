#include "engine/scene/Scene.h"

#include <utility>
#include <vector>

#include "engine/scene/SceneGraph.h"

namespace engine {

namespace {
uint64_t g_nextListener = 1;
std::vector<std::pair<uint64_t, SceneManager::Listener>> g_listeners;
}  // namespace

const std::string& SceneManager::activeSceneName() { return SceneGraph::Instance().sceneName(); }

void SceneManager::LoadScene(const std::string& name) {
  SceneGraph::Instance().LoadEmptyScene(name);
  auto listeners = g_listeners;
  for (auto& [id, fn] : listeners)
    if (fn) fn(name);
}

uint64_t SceneManager::AddSceneLoadedListener(Listener listener) {
  g_listeners.emplace_back(g_nextListener, std::move(listener));
  return g_nextListener++;
}

void SceneManager::RemoveSceneLoadedListener(uint64_t id) {
  std::erase_if(g_listeners, [id](const auto& entry) { return entry.first == id; });
}

void SceneManager::Reset() { g_listeners.clear(); }

}  // namespace engine

#pragma once
// The loaded scene. The headless engine has one scene at a time; loading another
// destroys every root object not marked with DontDestroyOnLoad. Scene content from
// bundles is added by the resource layer on top of LoadScene.
#include <cstdint>
#include <functional>
#include <string>

namespace engine {

class SceneManager {
 public:
  static const std::string& activeSceneName();
  // Replaces the loaded scene with an empty scene of that name, at once. Objects
  // destroyed by the load are released at the end of the frame.
  static void LoadScene(const std::string& name);

  // Called after every LoadScene with the new scene's name.
  using Listener = std::function<void(const std::string&)>;
  static uint64_t AddSceneLoadedListener(Listener listener);
  static void RemoveSceneLoadedListener(uint64_t id);

 private:
  friend class Engine;  // Reset
};

}  // namespace engine

#pragma once
// Asynchronous scene loads from loaded bundles. The scene is the asset of kind "scene"
// with that name in a loaded bundle. Its description is read on a worker thread
// (progress 0 until then, 0.9 once read); the scene is activated on the game thread at
// the first poll (isDone, progress, or a frame task's wait) after the read has finished
// and allowSceneActivation is true: a single load replaces the loaded scene, an
// additive one adds its objects. Done (progress 1) once activated. A scene that no
// loaded bundle holds, or that does not read, ends the load with error() set.
#include <future>
#include <memory>
#include <string>

#include "engine/frame/AsyncOperation.h"

namespace engine {

class SceneDescription;
enum class LoadSceneMode { Single, Additive };

class SceneLoadOperation : public AsyncOperation {
 public:
  static std::shared_ptr<SceneLoadOperation> Start(std::string sceneName, LoadSceneMode mode);
  bool allowSceneActivation = true;
  bool isDone() const override;
  float progress() const override;
  const std::string& sceneName() const { return name_; }
  const std::string& error() const;

 private:
  void Poll() const;
  std::string name_;
  LoadSceneMode mode_ = LoadSceneMode::Single;
  mutable std::future<std::shared_ptr<SceneDescription>> pending_;
  mutable std::shared_ptr<SceneDescription> scene_;
  mutable std::string error_;
  mutable bool read_ = false, activated_ = false;
};

}  // namespace engine

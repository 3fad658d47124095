#pragma once
// A behaviour attached to a scene object. The scene object owns its components;
// the engine calls the lifecycle hooks below:
//   Awake       once, when the component is added (deferred until the object is first
//               active in the hierarchy when it is added to an inactive object)
//   OnEnable    whenever it becomes enabled while its object is active in the hierarchy
//   Start       once, at the start of the frame after it was added, before its first Update
//   Update / LateUpdate   every frame while enabled and active
//   OnDisable   when it stops being enabled-and-active (also right before OnDestroy)
//   OnDestroy   once, when it or its object is destroyed (only if Awake ran)
//   OnApplicationFocus / OnApplicationPause   application notifications
// An exception thrown by a hook ends that hook; the engine logs it and goes on.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/frame/FrameTask.h"
#include "engine/scene/Object.h"

namespace engine {

class GameObject;
class Transform;

class Component : public Object {
 public:
  Component();
  ~Component() override;
  // Components alive in the process, transforms included (the profiler's figures).
  static int64_t LiveCount();

  // The owning scene object; a component always has one once added.
  GameObject& gameObject() const { return *owner_; }
  std::shared_ptr<GameObject> gameObjectPtr() const;
  Transform& transform() const;

  bool enabled() const { return enabled_; }
  void SetEnabled(bool value);
  // Enabled, not destroyed, and its object active in the hierarchy.
  bool isActiveAndEnabled() const;

  // The name of the scene object.
  const std::string& GetName() const override;
  void SetName(std::string name) override;
  // The unqualified class name (namespaces stripped), e.g. "GameManager".
  const char* TypeName() const override;

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationFocus(bool /*focus*/) {}
  virtual void OnApplicationPause(bool /*pause*/) {}

  // Frame tasks owned by this component. The task first runs in the next frame's task
  // phase; it is destroyed (its locals released) when it ends, when it is stopped, or
  // when this component is destroyed.
  TaskId StartTask(FrameTask task);
  void StopTask(TaskId id);
  void StopAllTasks();
  // Tasks started and not finished yet.
  size_t TaskCount() const;

  // Handlers for the send-message facility: `method` names the message.
  using MessageHandler = std::function<void(const std::string&)>;
  void RegisterMessageHandler(std::string method, MessageHandler handler);
  void UnregisterMessageHandler(const std::string& method);
  // Calls the handler for `method`; false when there is none.
  bool ReceiveMessage(const std::string& method, const std::string& arg);

 private:
  friend class GameObject;
  friend class SceneGraph;
  friend class Transform;

  // The scene object: a component keeps it alive (ownerKeep_), except the Transform,
  // which the scene object itself owns.
  GameObject* owner_ = nullptr;
  std::shared_ptr<GameObject> ownerKeep_;
  void EraseTask(TaskId id);
  bool enabled_ = true;
  bool destroying_ = false;
  bool awoken_ = false;
  bool enableSignalled_ = false;  // OnEnable ran and OnDisable has not yet
  bool started_ = false;
  std::map<TaskId, std::shared_ptr<TaskState>> tasks_;  // by id: start order, and a quick erase
  std::unordered_map<std::string, MessageHandler> handlers_;
};

}  // namespace engine

/*
 * Holds a component's own state (enabled flag, frame tasks, message handlers) and leaves the
 * scheduling to SceneGraph. A change of the enabled flag is passed on through SyncComponent, and a
 * started task is wrapped in a TaskState and handed to ScheduleTask. Names are read from and
 * written to the owning scene object once there is one.
 */
#include "engine/scene/Component.h"

#include <cstdlib>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "engine/base/LiveCounts.h"
#include "engine/scene/SceneGraph.h"
#include "engine/base/Format.h"
#include "engine/scene/GameObject.h"
#include "engine/base/Log.h"

namespace engine {

Component::Component() { CountLive(LiveKind::Components, 1); }
Component::~Component() { CountLive(LiveKind::Components, -1); }
int64_t Component::LiveCount() { return LiveTotal(LiveKind::Components); }

Transform& Component::transform() const { return owner_->transform(); }

std::shared_ptr<GameObject> Component::gameObjectPtr() const { return SharedFrom(owner_); }

void Component::SetEnabled(bool value) {
  if (enabled_ == value) return;
  enabled_ = value;
  // Without an owner only the flag changes; GameObject::Attach syncs the component once it has
  // one.
  if (owner_ && !IsDestroyed()) SceneGraph::Instance().SyncComponent(*this);
}

bool Component::isActiveAndEnabled() const {
  return enabled_ && !IsDestroyed() && !destroying_ && owner_ && owner_->activeInHierarchy();
}

const std::string& Component::GetName() const { return owner_ ? owner_->GetName() : Object::GetName(); }

void Component::SetName(std::string name) {
  if (owner_)
    owner_->SetName(std::move(name));
  else
    Object::SetName(std::move(name));
}

// The name is built once per dynamic type and then cached. The returned pointer stays valid
// because entries are never erased and an unordered_map does not move its elements when it
// rehashes. The mutex covers both lookup and insertion.
const char* Component::TypeName() const {
  static std::mutex mutex;
  static std::unordered_map<std::type_index, std::string> names;
  std::lock_guard lock(mutex);
  std::type_index type(typeid(*this));
  auto it = names.find(type);
  if (it == names.end()) it = names.emplace(type, ShortTypeName(typeid(*this))).first;
  return it->second.c_str();
}

TaskId Component::StartTask(FrameTask task) {
  if (!task.valid()) return 0;
  // An empty task and a refused one both give 0, but only the refusal is logged.
  if (IsDestroyed() || destroying_ || !owner_ || !owner_->activeInHierarchy()) {
    Log::Warning(Format("{0} on \"{1}\": a frame task cannot start on a destroyed or inactive object",
                        TypeName(), GetName()));
    return 0;
  }
  auto state = std::make_shared<TaskState>();
  state->root = task.Release();
  return SceneGraph::Instance().ScheduleTask(*this, std::move(state));
}

void Component::StopTask(TaskId id) { EraseTask(id); }

void Component::StopAllTasks() {
  auto tasks = std::move(tasks_);  // frames are destroyed after the list is consistent
  // A moved-from map is valid but its contents are unspecified, so it is emptied explicitly.
  tasks_.clear();
}

size_t Component::TaskCount() const { return tasks_.size(); }

void Component::EraseTask(TaskId id) {
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return;
  std::shared_ptr<TaskState> erased = std::move(it->second);  // destroyed after the map is consistent
  tasks_.erase(it);
}

void Component::RegisterMessageHandler(std::string method, MessageHandler handler) {
  handlers_[std::move(method)] = std::move(handler);
}

void Component::UnregisterMessageHandler(const std::string& method) { handlers_.erase(method); }

// An empty std::function counts as no handler. A handler that throws a std::exception has still
// received the message: the error is logged and the result is true.
bool Component::ReceiveMessage(const std::string& method, const std::string& arg) {
  auto it = handlers_.find(method);
  if (it == handlers_.end() || !it->second) return false;
  auto handler = it->second;  // the handler may unregister itself
  try {
    handler(arg);
  } catch (const std::exception& e) {
    Log::Error(Format("{0}.{1} of \"{2}\" failed: {3}", TypeName(), method, GetName(), e.what()));
  }
  return true;
}

}  // namespace engine

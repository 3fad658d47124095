#pragma once
// Base of every engine object that the host and the scripts can hold a reference to
// (scene objects, components, assets). The engine owns objects through shared_ptr;
// everybody else keeps a weak handle. A destroyed object is marked at once and
// released by its owner; a handle to it reads as absent from then on.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>

namespace engine {

class Object;
void Destroy(Object* object);

class Object : public std::enable_shared_from_this<Object> {
 public:
  Object();
  explicit Object(std::string name);
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Components share the name of their scene object, so these two are virtual.
  virtual const std::string& GetName() const { return name_; }
  virtual void SetName(std::string name) { name_ = std::move(name); }
  bool IsDestroyed() const { return destroyed_; }
  uint64_t GetInstanceID() const { return instanceId_; }
  // Short type name, used in logs and in the script-side text form.
  virtual const char* TypeName() const { return "Object"; }
  // Engine objects alive in the process (the profiler's object count).
  static int64_t LiveCount();

 protected:
  friend class SceneGraph;
  friend void Destroy(Object* object);
  // Called by the owner when the object is destroyed; after it every handle is absent.
  void MarkDestroyed() { destroyed_ = true; }

 private:
  std::string name_;
  uint64_t instanceId_;
  bool destroyed_ = false;
};

// The unqualified class name of a type ("GameHost::LuaManager" gives "LuaManager").
std::string ShortTypeName(const std::type_info& type);

// A weak reference to an engine object: absent once the object is destroyed or freed.
template <class T>
class Handle {
 public:
  Handle() = default;
  Handle(const std::shared_ptr<T>& p) : ptr_(p) {}  // NOLINT: implicit by design
  std::shared_ptr<T> Lock() const {
    auto p = ptr_.lock();
    return (p && !p->IsDestroyed()) ? p : nullptr;
  }
  bool Alive() const { return Lock() != nullptr; }
  explicit operator bool() const { return Alive(); }
  // Same object (or both empty), whether alive or not.
  bool operator==(const Handle& other) const {
    return !ptr_.owner_before(other.ptr_) && !other.ptr_.owner_before(ptr_);
  }

 private:
  std::weak_ptr<T> ptr_;
};

// The shared owner pointer of an engine object that is known to be owned by a shared_ptr.
template <class T>
std::shared_ptr<T> SharedFrom(T* object) {
  if (!object) return nullptr;
  return std::static_pointer_cast<T>(static_cast<Object*>(object)->shared_from_this());
}

}  // namespace engine

#pragma once
// Converters of bound classes: T&, const T&, T, T*, std::shared_ptr<T> and ScriptOwned<T>.
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "binding/ConvertCore.h"
#include "binding/ObjectBox.h"

namespace binding {

// Argument storage for an object: the pointer and, for engine objects, a strong
// reference that keeps the object alive during the call.
template <class T>
struct ObjectArg {
  T* ptr = nullptr;
  std::shared_ptr<engine::Object> keep;
};

namespace detail {
// Reads the object of class `type` at `i`. nullable: nil and destroyed objects give null.
// Returns false with `error` empty for a wrong kind, with it set for a destroyed object.
bool ReadObject(lua_State* L, int i, const std::type_info& type, bool nullable, void*& ptr,
                std::shared_ptr<engine::Object>* keep, Box** box, std::string& error);
Match TestObject(lua_State* L, int i, const std::type_info& type, bool nullable);

template <class T>
void PushObject(lua_State* L, const std::shared_ptr<T>& p, bool scriptOwned = false) {
  if (!p) {
    lua_pushnil(L);
    return;
  }
  if constexpr (std::is_base_of_v<engine::Object, T>) {
    if (p->IsDestroyed()) {
      lua_pushnil(L);
      return;
    }
    const ClassInfo* cls = FindClassByType(L, typeid(*p));
    void* ptr = nullptr;
    if (cls) {
      ptr = dynamic_cast<void*>(p.get());
    } else {
      cls = FindClassByType(L, typeid(T));
      ptr = const_cast<std::remove_const_t<T>*>(p.get());
    }
    if (!cls) ThrowNotRegistered(typeid(T));
    PushEngineBox(L, cls, ptr, std::const_pointer_cast<engine::Object>(std::static_pointer_cast<const engine::Object>(p)),
                  scriptOwned);
  } else {
    const ClassInfo* cls = nullptr;
    void* ptr = const_cast<std::remove_const_t<T>*>(p.get());
    const void* identity = ptr;
    if constexpr (std::is_polymorphic_v<T>) {
      identity = dynamic_cast<const void*>(p.get());
      cls = FindClassByType(L, typeid(*p));
      if (cls) ptr = const_cast<void*>(identity);
    }
    if (!cls) cls = FindClassByType(L, typeid(T));
    if (!cls) ThrowNotRegistered(typeid(T));
    PushSharedBox(L, cls, ptr, identity, std::const_pointer_cast<std::remove_const_t<T>>(p));
  }
}
}  // namespace detail

namespace detail {
// The object of a known Box as T (not nil); false with `error` set for a destroyed one.
template <class T>
bool ObjectFromBox(Box* box, ObjectArg<T>& out, std::string& error) {
  void* p = *box->cls->type == typeid(T) ? box->ptr : CastBox(box, typeid(T));
  if (!p) return false;
  if constexpr (std::is_base_of_v<engine::Object, T>) {
    if (box->kind == Box::Engine) {
      out.keep = box->weak.lock();
      if (!out.keep || out.keep->IsDestroyed()) {
        out.keep.reset();
        error = "the " + box->cls->fullName + " has been destroyed";
        return false;
      }
    }
  }
  if (!box->ptr) {
    error = "the " + box->cls->fullName + " is not constructed";
    return false;
  }
  out.ptr = static_cast<T*>(p);
  return true;
}
}  // namespace detail

// Converters that can read an object from a Box already known to be ours.
template <class C>
concept HasBoxPath = requires(Box* box, typename C::Stored& out, std::string& error) { C::FromBox(box, out, error); };

// T&, const T& and T by value: a non-nil instance.
template <class T>
struct ObjectConverter {
  static_assert(std::is_class_v<T>, "no binding::Converter for this type");
  using Stored = ObjectArg<T>;
  static T& Pass(Stored& s) { return *s.ptr; }
  static std::string Name(lua_State* L) { return ClassNameOf(L, typeid(T)); }
  static Match Test(lua_State* L, int i) { return detail::TestObject(L, i, typeid(T), false); }
  static bool FromBox(Box* box, Stored& out, std::string& error) { return detail::ObjectFromBox<T>(box, out, error); }
  static bool Get(lua_State* L, int i, Stored& out, std::string& error) {
    void* p = nullptr;
    if (!detail::ReadObject(L, i, typeid(T), false, p, std::is_base_of_v<engine::Object, T> ? &out.keep : nullptr,
                            nullptr, error))
      return false;
    out.ptr = static_cast<T*>(p);
    return true;
  }
  static void Push(lua_State* L, const T& v) {
    if constexpr (std::is_base_of_v<engine::Object, T>) {
      detail::PushObject(L, std::static_pointer_cast<const T>(v.weak_from_this().lock()));
    } else {
      detail::PushObject(L, std::make_shared<T>(v));
    }
  }
};

template <class T>
struct Converter<T*, std::enable_if_t<std::is_class_v<T>>> {
  using Stored = ObjectArg<T>;
  static T* Pass(Stored& s) { return s.ptr; }
  static std::string Name(lua_State* L) { return ClassNameOf(L, typeid(T)); }
  static Match Test(lua_State* L, int i) { return detail::TestObject(L, i, typeid(T), true); }
  // A method's object on the fast path: a destroyed engine object reads as null, as in Get.
  static bool FromBox(Box* box, Stored& out, std::string& error) {
    if constexpr (std::is_base_of_v<engine::Object, T>) {
      if (box->kind == Box::Engine && !box->Alive()) {
        out = {};
        return CastBox(box, typeid(T)) != nullptr;
      }
    }
    return detail::ObjectFromBox<T>(box, out, error);
  }
  static bool Get(lua_State* L, int i, Stored& out, std::string& error) {
    void* p = nullptr;
    if (!detail::ReadObject(L, i, typeid(T), true, p, std::is_base_of_v<engine::Object, T> ? &out.keep : nullptr,
                            nullptr, error))
      return false;
    out.ptr = static_cast<T*>(p);
    return true;
  }
  static void Push(lua_State* L, T* v) {
    static_assert(std::is_base_of_v<engine::Object, T>,
                  "raw pointers can be returned only for engine objects; return std::shared_ptr<T>");
    if (!v) {
      lua_pushnil(L);
      return;
    }
    detail::PushObject(L, std::static_pointer_cast<T>(v->weak_from_this().lock()));
  }
};

template <class T>
struct Converter<std::shared_ptr<T>> {
  using Stored = std::shared_ptr<T>;
  static std::shared_ptr<T>&& Pass(Stored& s) { return std::move(s); }
  static std::string Name(lua_State* L) { return ClassNameOf(L, typeid(T)); }
  static Match Test(lua_State* L, int i) { return detail::TestObject(L, i, typeid(T), true); }
  static bool Get(lua_State* L, int i, Stored& out, std::string& error) {
    void* p = nullptr;
    std::shared_ptr<engine::Object> keep;
    Box* box = nullptr;
    if (!detail::ReadObject(L, i, typeid(T), true, p, &keep, &box, error)) return false;
    if (!p) {
      out.reset();
    } else if (box->kind == Box::Engine) {
      out = std::shared_ptr<T>(std::move(keep), static_cast<T*>(p));
    } else if (box->kind == Box::Shared) {
      out = std::shared_ptr<T>(box->strong, static_cast<T*>(p));
    } else {
      std::shared_ptr<void> owner = ShareInline(*box, error);  // moves the object: read its place again
      if (!owner) return false;
      out = std::shared_ptr<T>(std::move(owner), static_cast<T*>(CastBox(box, typeid(T))));
    }
    return true;
  }
  static void Push(lua_State* L, const std::shared_ptr<T>& v) { detail::PushObject(L, v); }
};

// An engine object handed to the scripts to own: nothing else keeps it (a copy made for
// the caller), so the script's reference keeps it alive until the script lets it go.
// Only pushed (results and callback arguments).
template <class T>
struct ScriptOwned {
  static_assert(std::is_base_of_v<engine::Object, T>, "ScriptOwned is for engine objects");
  std::shared_ptr<T> object;
};

template <class T>
struct Converter<ScriptOwned<T>> {
  static std::string Name(lua_State* L) { return ClassNameOf(L, typeid(T)); }
  static void Push(lua_State* L, const ScriptOwned<T>& v) { detail::PushObject(L, v.object, true); }
};

// Class tables as arguments: the class they name (ClassType, ComponentType).
namespace detail {
// The class of the class table at `i`, or null when it is none.
const ClassInfo* ClassOfTable(lua_State* L, int i);
template <class K, bool ComponentsOnly>
struct ClassTableConverter : ValueConverter<K> {
  static std::string Name(lua_State*) { return ComponentsOnly ? "component type" : "class"; }
  static Match Test(lua_State* L, int i) {
    const ClassInfo* cls = ClassOfTable(L, i);
    return cls && (!ComponentsOnly || cls->component) ? Match::Exact : Match::None;
  }
  static bool Get(lua_State* L, int i, K& out, std::string& error) {
    const ClassInfo* cls = ClassOfTable(L, i);
    if (!cls) return false;
    if (ComponentsOnly && !cls->component) {
      error = cls->fullName + " is not a component type";
      return false;
    }
    out.cls = cls;
    return true;
  }
  static void Push(lua_State* L, const K& v) {
    if (v.cls) lua_rawgeti(L, LUA_REGISTRYINDEX, v.cls->classRef);
    else lua_pushnil(L);
  }
};
}  // namespace detail

template <>
struct Converter<ClassType> : detail::ClassTableConverter<ClassType, false> {};
template <>
struct Converter<ComponentType> : detail::ClassTableConverter<ComponentType, true> {};

}  // namespace binding

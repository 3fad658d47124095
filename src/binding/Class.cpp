// Class tables: registration (OpenClass, functions, properties) and the class table's
// metatable, which serves static properties, falls through to the base class and
// raises the errors of unknown and read-only members.
#include "binding/Class.h"

#include <stdexcept>

#include "binding/StateData.h"
#include "binding/TableSupport.h"

namespace binding {

namespace {

using detail::KeyText;
using detail::PushAccessorError;
using detail::PushMemberMessage;
using detail::PushRef;

const ClassInfo* UpvalueClass(lua_State* L) {
  return static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// Pushes t[key] of the registry table `ref`, key at stack index `key` (absolute).
void PushField(lua_State* L, int ref, int key) {
  PushRef(L, ref);
  lua_pushvalue(L, key);
  lua_rawget(L, -2);  // [..., t, t[key]]
  lua_remove(L, -2);  // [..., t[key]]
}

// __index(class, key)
int ClassIndex(lua_State* L) {
  const ClassInfo* cls = UpvalueClass(L);
  for (const ClassInfo* c = cls; c; c = c->base) {
    if (c != cls) {
      PushField(L, c->classRef, 2);
      if (!lua_isnil(L, -1)) return 1;
      lua_pop(L, 1);
    }
    PushField(L, c->staticGettersRef, 2);
    if (auto* a = static_cast<const Accessor*>(lua_touserdata(L, -1))) {
      lua_pop(L, 1);  // the Accessor stays alive in the getters table
      int r = a->get(L, *a, nullptr);
      if (r < 0) PushAccessorError(L, *a, r);
      return r;
    }
    lua_pop(L, 1);
  }
  PushMemberMessage(L, cls->fullName + " has no member '" + KeyText(L, 2) + "'");
  return -1;
}

// __newindex(class, key, value)
int ClassNewIndex(lua_State* L) {
  const ClassInfo* cls = UpvalueClass(L);
  for (const ClassInfo* c = cls; c; c = c->base) {
    PushField(L, c->staticSettersRef, 2);
    if (auto* a = static_cast<const Accessor*>(lua_touserdata(L, -1))) {
      lua_pop(L, 1);
      int r = a->set(L, *a, nullptr, 3);
      if (r < 0) PushAccessorError(L, *a, r);
      return r;
    }
    lua_pop(L, 1);
  }
  bool known = false;
  for (const ClassInfo* c = cls; c && !known; c = c->base) {
    for (int ref : {c->staticGettersRef, c->classRef}) {
      PushField(L, ref, 2);
      known = known || !lua_isnil(L, -1);
      lua_pop(L, 1);
    }
  }
  std::string key = KeyText(L, 2);
  PushMemberMessage(L, known ? cls->fullName + "." + key + " is read-only"
                             : cls->fullName + " has no member '" + key + "'");
  return -1;
}

int ClassToString(lua_State* L) {
  const ClassInfo* cls = UpvalueClass(L);
  lua_pushlstring(L, cls->fullName.data(), cls->fullName.size());
  return 1;
}

// Makes the registry table `tableRef` fall back to `baseRef` for missing keys.
void SetChain(lua_State* L, int tableRef, int baseRef) {
  PushRef(L, tableRef);
  lua_createtable(L, 0, 1);
  PushRef(L, baseRef);  // [t, mt, base]
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  lua_pop(L, 1);
}

// Sets name = the value on top of the stack in the registry table `ref`; the value stays.
void SetInTable(lua_State* L, int ref, std::string_view name) {
  PushRef(L, ref);
  lua_pushlstring(L, name.data(), name.size());
  lua_pushvalue(L, -3);  // [..., v, t, name, v]
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

}  // namespace

namespace detail {

ClassInfo* OpenClass(lua_State* L, std::string_view fullName, const std::type_info& type, bool engine,
                     const std::type_info* base, void* (*toBase)(void*)) {
  StateData& d = Data(L);
  if (auto it = d.classes.find(fullName); it != d.classes.end()) {
    if (*it->second->type != type)
      throw std::logic_error("class " + std::string(fullName) + " is already registered for another C++ type");
    return it->second.get();
  }
  ClassInfo* baseInfo = nullptr;
  if (base) {
    baseInfo = FindClassByType(L, *base);
    if (!baseInfo) throw std::logic_error("the base class of " + std::string(fullName) + " is not registered");
  }
  auto owned = std::make_unique<ClassInfo>();
  ClassInfo* cls = owned.get();
  cls->fullName = std::string(fullName);
  size_t dot = fullName.rfind('.');
  cls->name = std::string(dot == std::string_view::npos ? fullName : fullName.substr(dot + 1));
  cls->type = &type;
  cls->base = baseInfo;
  cls->toBase = toBase;
  cls->engine = engine;

  for (int* ref : {&cls->methodsRef, &cls->gettersRef, &cls->settersRef, &cls->staticGettersRef,
                   &cls->staticSettersRef}) {
    lua_newtable(L);
    *ref = NewRef(L);
  }
  if (baseInfo) {
    SetChain(L, cls->methodsRef, baseInfo->methodsRef);
    SetChain(L, cls->gettersRef, baseInfo->gettersRef);
    SetChain(L, cls->settersRef, baseInfo->settersRef);
  }

  // The class table and its metatable.
  lua_newtable(L);
  lua_createtable(L, 0, 3);  // [class, mt]
  lua_pushlightuserdata(L, cls);
  lua_pushcclosure(L, &LuaEntry<&ClassIndex>, 1);
  lua_setfield(L, -2, "__index");
  lua_pushlightuserdata(L, cls);
  lua_pushcclosure(L, &LuaEntry<&ClassNewIndex>, 1);
  lua_setfield(L, -2, "__newindex");
  lua_pushlightuserdata(L, cls);
  lua_pushcclosure(L, &ClassToString, 1);
  lua_setfield(L, -2, "__tostring");
  lua_pushlightuserdata(L, const_cast<char*>(&kClassKey));  // marks a class table (ClassType)
  lua_pushlightuserdata(L, cls);
  lua_rawset(L, -3);
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  cls->classRef = NewRef(L);
  std::string_view last = PushParent(L, fullName);  // [class, parent]
  lua_pushlstring(L, last.data(), last.size());
  lua_pushvalue(L, -3);
  lua_rawset(L, -3);
  lua_pop(L, 2);

  MakeInstanceMetatable(L, cls);
  RegisterClassType(L, type, cls);
  d.lazyByType.erase(std::type_index(type));
  d.classes.emplace(cls->fullName, std::move(owned));
  return cls;
}

ClassInfo* ExtendClass(lua_State* L, const std::type_info& type) {
  ClassInfo* cls = FindClassByType(L, type);
  if (!cls) throw std::logic_error("cannot extend " + ClassNameOf(L, type) + ": it is not registered");
  return cls;
}

void AddFunction(lua_State* L, ClassInfo* cls, std::string_view name, bool method, std::vector<Overload> overloads) {
  auto fn = std::make_unique<Function>();
  fn->name = cls->fullName + "." + std::string(name);
  fn->method = method;
  fn->cls = cls;
  // A name registered again replaces the earlier function (its closure keeps it alive
  // for references scripts still hold).
  fn->overloads = std::move(overloads);
  PushFunction(L, std::move(fn));  // [closure]
  SetInTable(L, cls->classRef, name);
  if (method) SetInTable(L, cls->methodsRef, name);
  lua_pop(L, 1);
}

void AddRawFunction(lua_State* L, ClassInfo* cls, std::string_view name, lua_CFunction f) {
  PushRawFunction(L, f, cls->fullName + "." + std::string(name));
  SetInTable(L, cls->classRef, name);
  SetInTable(L, cls->methodsRef, name);
  lua_pop(L, 1);
}

// Static properties: Accessor userdata in the static tables (used by the class table's
// metatable). Instance properties: getter and setter closures over the Accessor.
void AddAccessor(lua_State* L, ClassInfo* cls, std::unique_ptr<Accessor> accessor) {
  std::string name = accessor->name.substr(cls->fullName.size() + 1);
  bool isStatic = accessor->isStatic;
  bool writable = accessor->set != nullptr;
  PushAccessor(L, std::move(accessor));  // [accessor]
  for (bool setter : {false, true}) {
    PushRef(L, isStatic ? (setter ? cls->staticSettersRef : cls->staticGettersRef)
                        : (setter ? cls->settersRef : cls->gettersRef));
    lua_pushlstring(L, name.data(), name.size());  // [accessor, table, name]
    if (setter && !writable) {
      lua_pushnil(L);
    } else if (isStatic) {
      lua_pushvalue(L, -3);
    } else {
      PushPropertyClosure(L, -3, setter);
    }
    lua_rawset(L, -3);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

void FinishClass(lua_State* L, ClassInfo* cls, double seconds) {
  auto& times = Data(L).registrationSeconds;
  for (auto& [name, total] : times) {
    if (name == cls->fullName) {
      total += seconds;
      return;
    }
  }
  times.emplace_back(cls->fullName, seconds);
}

}  // namespace detail
}  // namespace binding

/*
 * Wraps C++ objects and enum values in userdata and finds the C++ side again from a stack value or
 * a type. A box is created with its class's metatable, then filled according to its kind: shared
 * owner, engine object or object stored inline. ToBox recognises boxes by a key in their
 * metatable, and CastBox adjusts the pointer along the base classes. Engine objects go through a
 * weak cache so that one object keeps one userdata while that is alive. Class lookup by type can
 * trigger a lazy registration.
 */
#include "binding/ObjectBox.h"

#include <cxxabi.h>

#include <cstdlib>
#include <new>
#include <stdexcept>

#include "binding/ByteArray.h"
#include "engine/base/LiveCounts.h"
#include "binding/Int64.h"
#include "binding/StateData.h"

namespace binding {

// Only the addresses of these keys matter; they mark the metatables of object boxes and enum
// boxes.
const char kClassKey = 0;
const char kEnumKey = 0;

namespace {
const char kEngineCacheKey = 0;

std::string Demangle(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string s = (status == 0 && name) ? name : type.name();
  // __cxa_demangle allocates its result with malloc, so it is released with free; free accepts the
  // null of a failed call.
  std::free(name);
  return s;
}

// Pushes the weak-valued table of engine object userdata by instance id.
void PushEngineCache(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kEngineCacheKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  // Weak values let an unused userdata be collected although the cache still lists it.
  lua_pushliteral(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_pushlightuserdata(L, const_cast<char*>(&kEngineCacheKey));
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

Box* NewBox(lua_State* L, const ClassInfo* cls, size_t extra) {
  void* mem = lua_newuserdata(L, sizeof(Box) + extra);
  Box* box = new (mem) Box();
  engine::CountLive(engine::LiveKind::Boxes, 1);
  box->cls = cls;
  // The metatable comes after the constructor, because its __gc runs the Box destructor and must
  // never meet raw memory.
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatableRef);
  lua_setmetatable(L, -2);
  return box;
}
}  // namespace

int64_t LiveBoxCount() { return engine::LiveTotal(engine::LiveKind::Boxes); }
int64_t LiveEngineBoxCount() { return engine::LiveTotal(engine::LiveKind::EngineBoxes); }

// Balances the counts made in NewBox and PushEngineBox. It reads `kind`, so it has to run before
// the box is destructed, as BoxGc does.
void NoteBoxFreed(const Box& box) {
  engine::CountLive(engine::LiveKind::Boxes, -1);
  if (box.kind == Box::Engine) engine::CountLive(engine::LiveKind::EngineBoxes, -1);
}

static_assert(sizeof(Box) % 8 == 0, "inline objects follow the box at 8-byte alignment");

Box* ToBox(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
  lua_pushlightuserdata(L, const_cast<char*>(&kClassKey));
  lua_rawget(L, -2);
  bool ours = lua_type(L, -1) == LUA_TLIGHTUSERDATA;
  // Popping both the mark and the metatable restores the stack, so a negative `index` is valid
  // again on the next line.
  lua_pop(L, 2);
  return ours ? static_cast<Box*>(lua_touserdata(L, index)) : nullptr;
}

bool IsA(const ClassInfo* cls, const std::type_info& type) {
  for (; cls; cls = cls->base)
    if (*cls->type == type) return true;
  return false;
}

// Converts one base at a time, since a base subobject may lie at another address than the whole
// object. If the base sits 16 bytes in, 0x1000 becomes 0x1010. Returns null when `type` is neither
// the box's class nor one of its bases.
void* CastBox(const Box* box, const std::type_info& type) {
  void* p = box->ptr;
  for (const ClassInfo* c = box->cls; c; c = c->base) {
    if (*c->type == type) return p;
    if (!c->base) break;
    p = c->toBase(p);
  }
  return nullptr;
}

namespace {
// The class registered for `type` (the registry maps the type_info's address to its
// ClassInfo), or null.
ClassInfo* RegisteredClass(lua_State* L, const std::type_info& type) {
  lua_pushlightuserdata(L, const_cast<std::type_info*>(&type));
  lua_rawget(L, LUA_REGISTRYINDEX);
  void* p = lua_touserdata(L, -1);
  lua_pop(L, 1);
  return static_cast<ClassInfo*>(p);
}
}  // namespace

void RegisterClassType(lua_State* L, const std::type_info& type, ClassInfo* cls) {
  lua_pushlightuserdata(L, const_cast<std::type_info*>(&type));
  lua_pushlightuserdata(L, cls);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

ClassInfo* FindClassByType(lua_State* L, const std::type_info& type) {
  if (ClassInfo* cls = RegisteredClass(L, type)) return cls;
  StateData& d = Data(L);
  auto lazy = d.lazyByType.find(std::type_index(type));
  if (lazy == d.lazyByType.end()) return nullptr;
  // The name is copied because erase destroys the entry. Erasing before the registrar runs means
  // that a lookup of the same type from inside it gets null instead of starting it again.
  std::string name = lazy->second;
  d.lazyByType.erase(lazy);
  RunLazy(L, name);
  return RegisteredClass(L, type);
}

// Unlike FindClassByType this never runs a registrar: a pending lazy class gives its declared
// name, an unknown type its demangled C++ name.
std::string ClassNameOf(lua_State* L, const std::type_info& type) {
  if (const ClassInfo* cls = RegisteredClass(L, type)) return cls->fullName;
  StateData& d = Data(L);
  auto lazy = d.lazyByType.find(std::type_index(type));
  if (lazy != d.lazyByType.end()) return lazy->second;
  return Demangle(type);
}

void ThrowNotRegistered(const std::type_info& type) {
  throw std::runtime_error("no class is registered for the C++ type " + Demangle(type));
}

// `identity` is what __eq compares, so two boxes of one object are equal even if their `ptr`
// values differ. The owner keeps the object alive until the box is collected.
void PushSharedBox(lua_State* L, const ClassInfo* cls, void* ptr, const void* identity, std::shared_ptr<void> owner) {
  Box* box = NewBox(L, cls, 0);
  box->kind = Box::Shared;
  box->ptr = ptr;
  box->identity = identity;
  box->strong = std::move(owner);
}

void PushEngineBox(lua_State* L, const ClassInfo* cls, void* ptr, std::shared_ptr<engine::Object> object,
                   bool scriptOwned) {
  PushEngineCache(L);
  lua_Number id = static_cast<lua_Number>(object->GetInstanceID());
  lua_pushnumber(L, id);
  lua_rawget(L, -2);  // [cache, cache[id]]
  // A matching address is not enough, since a new object can occupy the memory of a dead one; the
  // weak reference must also still be valid. A reused box keeps its own class and pointer,
  // whatever was passed in.
  if (Box* cached = ToBox(L, -1); cached && cached->kind == Box::Engine && cached->object == object.get() &&
                                  !cached->weak.expired()) {
    // Ownership can only be gained here: a later push without scriptOwned leaves an existing
    // strong reference alone.
    if (scriptOwned) cached->strong = std::move(object);
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  Box* box = NewBox(L, cls, 0);
  box->kind = Box::Engine;
  engine::CountLive(engine::LiveKind::EngineBoxes, 1);
  box->ptr = ptr;
  box->identity = object.get();
  box->object = object.get();
  // Taken before the move below, which would leave `object` empty.
  box->weak = object;
  if (scriptOwned) box->strong = std::move(object);
  lua_pushnumber(L, id);
  lua_pushvalue(L, -2);  // [cache, box, id, box]
  lua_rawset(L, -4);
  lua_remove(L, -2);  // [box]
}

// Returns the storage directly behind the box, where the caller constructs the object before
// calling CommitInline.
void* NewInlineBox(lua_State* L, const ClassInfo* cls, size_t size) {
  Box* box = NewBox(L, cls, size);
  box->kind = Box::Inline;
  box->destroy = cls->destroyInline;
  return box + 1;
}

void CommitInline(lua_State* L, int index, void* object, const void* identity) {
  auto* box = static_cast<Box*>(lua_touserdata(L, index));
  // BoxGc destroys an inline object only when `ptr` is set, so this must wait until construction
  // has succeeded.
  box->ptr = object;
  box->identity = identity;
}

std::shared_ptr<void> ShareInline(Box& box, std::string& error) {
  if (box.kind == Box::Inline) {
    if (!box.cls->shareInline) {
      error = "the " + box.cls->fullName + " made by New cannot be kept by the host";
      return nullptr;
    }
    box.cls->shareInline(box);
  }
  // Null without an error text is possible: an engine box that scripts do not own has no strong
  // reference.
  return box.strong;
}

// When several names share a value, the first one in `values` wins; an unnamed value gives an
// empty string.
std::string EnumInfo::NameOf(int64_t value) const {
  for (const auto& [name, v] : values)
    if (v == value) return name;
  return {};
}

EnumBox* ToEnumBox(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
  lua_pushlightuserdata(L, const_cast<char*>(&kEnumKey));
  lua_rawget(L, -2);
  bool ours = lua_type(L, -1) == LUA_TLIGHTUSERDATA;
  lua_pop(L, 2);
  return ours ? static_cast<EnumBox*>(lua_touserdata(L, index)) : nullptr;
}

EnumInfo* FindEnumByType(lua_State* L, const std::type_info& type) {
  StateData& d = Data(L);
  auto it = d.enumsByType.find(std::type_index(type));
  return it == d.enumsByType.end() ? nullptr : it->second;
}

void PushEnum(lua_State* L, const EnumInfo* info, int64_t value) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, info->byValueRef);
  lua_pushnumber(L, static_cast<lua_Number>(value));
  lua_rawget(L, -2);  // [byValue, byValue[value]]
  if (!lua_isnil(L, -1)) {
    lua_remove(L, -2);
    return;
  }
  // Values without an entry get a new userdata on each push, and it is not added to the table.
  lua_pop(L, 2);
  auto* box = static_cast<EnumBox*>(lua_newuserdata(L, sizeof(EnumBox)));
  box->info = info;
  box->value = value;
  lua_rawgeti(L, LUA_REGISTRYINDEX, info->metatableRef);
  lua_setmetatable(L, -2);
}

std::string KindName(lua_State* L, int index) {
  int t = lua_type(L, index);
  switch (t) {
    case LUA_TNONE: return "no value";
    case LUA_TUSERDATA: {
      // The class name is read from the box, not the object, so it is available after the object
      // has been destroyed.
      if (Box* box = ToBox(L, index)) return box->Alive() ? box->cls->fullName : "destroyed " + box->cls->fullName;
      if (EnumBox* e = ToEnumBox(L, index)) return e->info->fullName;
      if (IsBytes(L, index)) return "bytes";
      return "userdata";
    }
    case kTypeCdata: return "cdata";  // LuaJIT FFI data
    default: return lua_typename(L, t);
  }
}

}  // namespace binding

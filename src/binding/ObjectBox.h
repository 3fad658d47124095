#pragma once
// How C++ objects and enumeration values live in Lua.
//
// Every bound object is a full userdata holding a Box. Three kinds:
//   Inline  a value object made by `New`: constructed inside the userdata, freed by __gc.
//   Shared  a value object handed over as std::shared_ptr<T>: the box shares ownership.
//   Engine  an engine::Object: the box holds only a weak reference; once the object is
//           destroyed every call or member access raises "<Class> has been destroyed",
//           IsNull(obj) is true and pushing it again gives nil. An object that nothing
//           else owns (a copy made for the script, pushed as ScriptOwned) is also held
//           strongly by its box, so it lives as long as the script keeps it.
// The instance metatable of each class carries the class's ClassInfo under a private
// light-userdata key, which is how a userdata is recognised as one of ours.
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <lua.hpp>

#include "engine/scene/Object.h"

namespace engine {
class Component;
class GameObject;
}  // namespace engine

namespace binding {

struct Box;

struct ClassInfo {
  std::string fullName;  // "GameHost.PktDefine"
  std::string name;      // "PktDefine"
  const std::type_info* type = nullptr;
  ClassInfo* base = nullptr;
  void* (*toBase)(void*) = nullptr;  // this class's pointer -> base class's pointer
  bool engine = false;               // derived from engine::Object
  void (*destroyInline)(void*) = nullptr;
  // Moves an Inline object of this class to the heap and turns its box into a Shared
  // one (null when the class cannot be moved): see ShareInline.
  void (*shareInline)(Box&) = nullptr;
  // Engine classes: whether an object is of this class (or derived from it). Component
  // classes: `component` is set, and `addComponent` adds one to a scene object when the
  // registration allows scripts to (Class::AddableComponent).
  bool (*isInstance)(const engine::Object&) = nullptr;
  bool component = false;
  std::shared_ptr<engine::Component> (*addComponent)(engine::GameObject&) = nullptr;
  // Registry references of the class's tables.
  const void* metatablePtr = nullptr;  // identity of the instance metatable (fast checks)
  int classRef = LUA_NOREF;      // the class table scripts see
  int metatableRef = LUA_NOREF;  // metatable of instances
  int methodsRef = LUA_NOREF;    // instance methods (chained to the base's)
  int gettersRef = LUA_NOREF;    // name -> Accessor userdata (chained)
  int settersRef = LUA_NOREF;
  int staticGettersRef = LUA_NOREF;
  int staticSettersRef = LUA_NOREF;
};

struct Box {
  enum Kind : uint8_t { Inline, Shared, Engine };
  const ClassInfo* cls = nullptr;
  void* ptr = nullptr;             // pointer to the object as `cls`'s type
  const void* identity = nullptr;  // most-derived address, for __eq
  Kind kind = Shared;
  std::shared_ptr<void> strong;            // Shared; Engine: set when the script owns it
  std::weak_ptr<engine::Object> weak;      // Engine
  engine::Object* object = nullptr;        // Engine: valid while `weak` is not expired
  void (*destroy)(void*) = nullptr;        // Inline: the object's destructor
  void* movedFrom = nullptr;               // a shared Inline object's old place, destroyed by __gc

  bool Alive() const {
    if (kind == Engine) return !weak.expired() && !object->IsDestroyed();
    return ptr != nullptr;
  }
};

struct EnumInfo {
  std::string fullName;
  const std::type_info* type = nullptr;  // C++ enumeration, when bound with one
  std::vector<std::pair<std::string, int64_t>> values;
  int metatableRef = LUA_NOREF;  // metatable of the value userdata
  int tableRef = LUA_NOREF;      // the enumeration table scripts see
  int byValueRef = LUA_NOREF;    // value -> cached userdata of the named values
  std::string NameOf(int64_t value) const;  // empty when unnamed
};

struct EnumBox {
  const EnumInfo* info;
  int64_t value;
};

// The class a class table names (an argument such as EngineApi.Camera in
// go:GetGameObjComponent(EngineApi.Camera)). Converter<ClassType> accepts registered
// class tables; Converter<ComponentType> only those of component classes.
struct ClassType {
  const ClassInfo* cls = nullptr;
};
struct ComponentType {
  const ClassInfo* cls = nullptr;
};

// The first live component of `go` of the class `type` (or derived from it), and a new
// one of that class; null when none is there, or when the class is not addable by scripts
// (`why` then says so).
std::shared_ptr<engine::Component> FindComponent(const engine::GameObject& go, ComponentType type);
std::shared_ptr<engine::Component> AddComponent(engine::GameObject& go, ComponentType type, std::string* why = nullptr);

// The Box at `index`, or null when the value is not one of our objects.
Box* ToBox(lua_State* L, int index);

// Object boxes alive in every Lua state of the process, all kinds and those of engine
// objects (the profiler's figures). NoteBoxFreed is for the boxes' __gc.
int64_t LiveBoxCount();
int64_t LiveEngineBoxCount();
void NoteBoxFreed(const Box& box);
// The Box at `index` when its class is exactly `cls` (a metatable identity check, the
// fast path of method calls and property access); null otherwise.
inline Box* ExactBox(lua_State* L, int index, const ClassInfo* cls) {
  if (!lua_getmetatable(L, index)) return nullptr;
  const void* mt = lua_topointer(L, -1);
  lua_pop(L, 1);
  return mt == cls->metatablePtr ? static_cast<Box*>(lua_touserdata(L, index)) : nullptr;  // null unless userdata
}
// `box`'s object as a pointer to `type`, or null when its class is not `type` or
// derived from it.
void* CastBox(const Box* box, const std::type_info& type);
bool IsA(const ClassInfo* cls, const std::type_info& type);

// The registered class of a C++ type (runs a pending lazy registration); null if none.
ClassInfo* FindClassByType(lua_State* L, const std::type_info& type);
// Records `cls` as the class of C++ type `type` (the one type-to-class map).
void RegisterClassType(lua_State* L, const std::type_info& type, ClassInfo* cls);
// Full name of the registered class of `type`, or a readable C++ name.
std::string ClassNameOf(lua_State* L, const std::type_info& type);
[[noreturn]] void ThrowNotRegistered(const std::type_info& type);

// Pushing objects (used by the converters).
void PushSharedBox(lua_State* L, const ClassInfo* cls, void* ptr, const void* identity,
                   std::shared_ptr<void> owner);
// With `scriptOwned` the box (the cached one, if any) also owns the object.
void PushEngineBox(lua_State* L, const ClassInfo* cls, void* ptr, std::shared_ptr<engine::Object> object,
                   bool scriptOwned = false);
// Creates an Inline box of `cls` with room for `size` bytes; returns the storage. The
// caller constructs the object there and then calls CommitInline (a box whose object
// was never committed is inert).
void* NewInlineBox(lua_State* L, const ClassInfo* cls, size_t size);
void CommitInline(lua_State* L, int index, void* object, const void* identity);
// Gives the host a share of the Lua-made object in `box`: an Inline object moves to the
// heap (the box points there from then on, and it outlives the Lua state while the host
// holds it). Null with `error` set when the class cannot be moved.
std::shared_ptr<void> ShareInline(Box& box, std::string& error);

// Enumerations.
EnumBox* ToEnumBox(lua_State* L, int index);
EnumInfo* FindEnumByType(lua_State* L, const std::type_info& type);
void PushEnum(lua_State* L, const EnumInfo* info, int64_t value);

// Text of the kind of the value at `index` for error messages: "nil", "number",
// "string", "bytes", "int64", a class or enumeration name...
std::string KindName(lua_State* L, int index);

// Metatable keys (addresses only).
extern const char kClassKey;
extern const char kEnumKey;

}  // namespace binding

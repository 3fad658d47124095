// Instances of registered classes: their metatable (method and property lookup, the
// errors of unknown and read-only members), the property closures, and the userdata's
// __gc, __eq and __tostring.
#include <cstdio>
#include <stdexcept>

#include "binding/Class.h"
#include "binding/StateData.h"
#include "binding/TableSupport.h"

namespace binding {

namespace detail {

std::string KeyText(lua_State* L, int index) {
  lua_pushvalue(L, index);  // a copy is converted, not the key
  std::string s;
  if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
    size_t n = 0;
    const char* text = lua_tolstring(L, -1, &n);
    s.assign(text, n);
  } else {
    s = std::string("<") + luaL_typename(L, -1) + ">";
  }
  lua_pop(L, 1);
  return s;
}

void PushMemberMessage(lua_State* L, const std::string& message) {
  StateData* d = FindData(L);
  if (d && (d->indexErrorFlags & 1)) engine::Log::Error(message);
  luaL_where(L, 1);
  lua_pushlstring(L, message.data(), message.size());
  lua_concat(L, 2);
}

void PushAccessorError(lua_State* L, const Accessor& a, int code) {
  if (code == kException) return;
  std::string message;
  if (code <= kValueError) {
    // [..., detail]
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    std::string text(s ? s : "", n);
    lua_pop(L, 1);
    message = (code == kValueError - 1) ? text : a.name + ": " + text;
  } else {
    message = a.name + ": the object is not a " + a.cls->fullName;
  }
  PushMemberMessage(L, message);
}

}  // namespace detail

int RaiseAccessorError(lua_State* L, const Accessor& a, int code) {
  detail::PushAccessorError(L, a, code);
  return lua_error(L);
}

namespace {

using detail::KeyText;
using detail::PushMemberMessage;

// miss(o, k): no method and no property has the name.
int InstanceMiss(lua_State* L) {
  const auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
  Box* box = ToBox(L, 1);
  if (box && !box->Alive()) {
    PushMemberMessage(L, "the " + box->cls->fullName + " has been destroyed");
  } else {
    PushMemberMessage(L, (box ? box->cls : cls)->fullName + " has no member '" + KeyText(L, 2) + "'");
  }
  return -1;
}

// fail(o, k, v): no setter has the name. Upvalues: the getters table, the class.
int InstanceSetFail(lua_State* L) {
  const auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
  Box* box = ToBox(L, 1);
  if (box) cls = box->cls;
  if (box && !box->Alive()) {
    PushMemberMessage(L, "the " + cls->fullName + " has been destroyed");
    return -1;
  }
  lua_pushvalue(L, 2);
  lua_gettable(L, lua_upvalueindex(1));  // [o, k, v, getters[k]]
  bool readable = !lua_isnil(L, -1);
  lua_pop(L, 1);
  std::string key = KeyText(L, 2);
  PushMemberMessage(L, readable ? cls->fullName + "." + key + " is read-only"
                                : cls->fullName + " has no member '" + key + "'");
  return -1;
}

int BoxGc(lua_State* L) {
  auto* box = static_cast<Box*>(lua_touserdata(L, 1));
  if (box->kind == Box::Inline && box->ptr && box->destroy) box->destroy(box->ptr);
  if (box->movedFrom && box->destroy) box->destroy(box->movedFrom);
  NoteBoxFreed(*box);
  box->~Box();
  return 0;
}

int BoxEq(lua_State* L) {
  Box* a = ToBox(L, 1);
  Box* b = ToBox(L, 2);
  bool same = false;
  if (a && b) {
    bool aliveA = a->Alive(), aliveB = b->Alive();
    same = (aliveA && aliveB) ? a->identity == b->identity : (!aliveA && !aliveB);
  }
  lua_pushboolean(L, same);
  return 1;
}

int BoxToString(lua_State* L) {
  Box* box = ToBox(L, 1);
  if (!box || !box->Alive()) {
    lua_pushliteral(L, "null");
    return 1;
  }
  std::string text;
  if (box->kind == Box::Engine) {
    text = box->object->GetName() + " (" + box->object->TypeName() + ")";
  } else {
    char address[32];
    std::snprintf(address, sizeof address, "%p", box->identity);
    text = box->cls->fullName + ": " + address;
  }
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

// Factories of the instance __index and __newindex functions: methods by table lookup,
// then the property's getter closure; setters by table lookup. Lua functions, so that
// LuaJIT compiles the lookups into the calling trace.
const char kIndexFactory[] =
    "local methods, getters, miss = ...\n"
    "return function(o, k)\n"
    "  local m = methods[k]\n"
    "  if m ~= nil then return m end\n"
    "  local g = getters[k]\n"
    "  if g ~= nil then return g(o) end\n"
    "  return miss(o, k)\n"
    "end\n";
const char kNewIndexFactory[] =
    "local setters, fail = ...\n"
    "return function(o, k, v)\n"
    "  local s = setters[k]\n"
    "  if s ~= nil then return s(o, v) end\n"
    "  return fail(o, k, v)\n"
    "end\n";

// Calls a factory chunk with the `n` values on the stack; leaves the function.
void MakeFromFactory(lua_State* L, const char* code, size_t size, int n) {
  if (luaL_loadbuffer(L, code, size, "=binding") != 0) throw std::logic_error(lua_tostring(L, -1));
  lua_insert(L, -n - 1);  // [..., factory, v1..vn]
  lua_call(L, n, 1);
}

}  // namespace

namespace detail {

void MakeInstanceMetatable(lua_State* L, ClassInfo* cls) {
  lua_createtable(L, 0, 8);  // [mt]
  lua_pushlightuserdata(L, const_cast<char*>(&kClassKey));
  lua_pushlightuserdata(L, cls);
  lua_rawset(L, -3);
  PushRef(L, cls->methodsRef);
  PushRef(L, cls->gettersRef);
  lua_pushlightuserdata(L, cls);
  lua_pushcclosure(L, &LuaEntry<&InstanceMiss>, 1);  // [mt, methods, getters, miss]
  MakeFromFactory(L, kIndexFactory, sizeof(kIndexFactory) - 1, 3);
  lua_setfield(L, -2, "__index");
  PushRef(L, cls->settersRef);
  PushRef(L, cls->gettersRef);
  lua_pushlightuserdata(L, cls);
  lua_pushcclosure(L, &LuaEntry<&InstanceSetFail>, 2);  // [mt, setters, fail]
  MakeFromFactory(L, kNewIndexFactory, sizeof(kNewIndexFactory) - 1, 2);
  lua_setfield(L, -2, "__newindex");
  lua_pushcfunction(L, &BoxGc);
  lua_setfield(L, -2, "__gc");
  lua_pushcfunction(L, &BoxEq);
  lua_setfield(L, -2, "__eq");
  lua_pushcfunction(L, &LuaEntry<&BoxToString>);
  lua_setfield(L, -2, "__tostring");
  lua_pushlstring(L, cls->fullName.data(), cls->fullName.size());
  lua_setfield(L, -2, "__name");
  // getmetatable(obj) gives the class table: scripts cannot reuse the metatable.
  PushRef(L, cls->classRef);
  lua_setfield(L, -2, "__metatable");
  cls->metatablePtr = lua_topointer(L, -1);
  cls->metatableRef = NewRef(L);
}

void PushPropertyClosure(lua_State* L, int accessorIndex, bool setter) {
  accessorIndex = AbsIndex(L, accessorIndex);
  auto* a = static_cast<Accessor*>(lua_touserdata(L, accessorIndex));
  lua_CFunction body = setter ? a->directSet : a->directGet;
  auto acquire = setter ? a->acquireSet : a->acquireGet;
  if (SlotBlock* block = StateSlotBlock(L)) {
    if (lua_CFunction slotted = acquire(block, a, setter ? a->setSlot : a->getSlot)) body = slotted;
  }
  lua_pushvalue(L, accessorIndex);
  lua_pushcclosure(L, body, 1);
}

}  // namespace detail
}  // namespace binding

#include "binding/Class.h"

#include <stdexcept>

#include "binding/StateData.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"

namespace binding {

namespace {

std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t dot = path.find('.', start);
    if (dot == std::string_view::npos) dot = path.size();
    if (dot == start) throw std::invalid_argument("bad module path '" + std::string(path) + "'");
    parts.push_back(path.substr(start, dot - start));
    start = dot + 1;
  }
  return parts;
}

// Pushes the parent module of `fullName` and returns the last name piece.
std::string_view PushParent(lua_State* L, std::string_view fullName) {
  size_t dot = fullName.rfind('.');
  if (dot == std::string_view::npos) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    return fullName;
  }
  PushModule(L, fullName.substr(0, dot));
  return fullName.substr(dot + 1);
}

int NewRef(lua_State* L) { return luaL_ref(L, LUA_REGISTRYINDEX); }

void PushRef(lua_State* L, int ref) { lua_rawgeti(L, LUA_REGISTRYINDEX, ref); }

std::string KeyText(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER) {
    size_t n = 0;
    const char* s = lua_tolstring(L, index, &n);  // a copy is converted below, not the key
    return std::string(s, n);
  }
  return std::string("<") + luaL_typename(L, index) + ">";
}

std::string KeyTextCopy(lua_State* L, int index) {
  lua_pushvalue(L, index);
  std::string s = KeyText(L, -1);
  lua_pop(L, 1);
  return s;
}

// Leaves a member error message on the stack ("<where>GameHost.X has no member 'y'").
void PushMessage(lua_State* L, const std::string& message) {
  StateData* d = FindData(L);
  if (d && (d->indexErrorFlags & 1)) engine::Log::Error(message);
  luaL_where(L, 1);
  lua_pushlstring(L, message.data(), message.size());
  lua_concat(L, 2);
}

// Turns an accessor's failure code into a message on the stack.
void PushAccessorError(lua_State* L, const Accessor& a, int code) {
  if (code == kException) return;
  std::string message;
  if (code <= kValueError) {
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    std::string text(s ? s : "", n);
    lua_pop(L, 1);
    message = (code == kValueError - 1) ? text : a.name + ": " + text;
  } else {
    message = a.name + ": the object is not a " + a.cls->fullName;
  }
  PushMessage(L, message);
}

// ---- class tables ----

int ClassIndexImpl(lua_State* L) {
  const auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
  for (const ClassInfo* c = cls; c; c = c->base) {
    if (c != cls) {
      PushRef(L, c->classRef);
      lua_pushvalue(L, 2);
      lua_rawget(L, -2);
      if (!lua_isnil(L, -1)) return 1;
      lua_pop(L, 2);
    }
    PushRef(L, c->staticGettersRef);
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    if (auto* a = static_cast<const Accessor*>(lua_touserdata(L, -1))) {
      lua_pop(L, 2);
      int r = a->get(L, *a, nullptr);
      if (r < 0) PushAccessorError(L, *a, r);
      return r;
    }
    lua_pop(L, 2);
  }
  PushMessage(L, cls->fullName + " has no member '" + KeyTextCopy(L, 2) + "'");
  return -1;
}

int ClassIndex(lua_State* L) {
  int r = ClassIndexImpl(L);
  if (r < 0) return lua_error(L);
  return r;
}

int ClassNewIndexImpl(lua_State* L) {
  const auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
  for (const ClassInfo* c = cls; c; c = c->base) {
    PushRef(L, c->staticSettersRef);
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    if (auto* a = static_cast<const Accessor*>(lua_touserdata(L, -1))) {
      lua_pop(L, 2);
      int r = a->set(L, *a, nullptr, 3);
      if (r < 0) PushAccessorError(L, *a, r);
      return r;
    }
    lua_pop(L, 2);
  }
  bool known = false;
  for (const ClassInfo* c = cls; c && !known; c = c->base) {
    for (int ref : {c->staticGettersRef, c->classRef}) {
      PushRef(L, ref);
      lua_pushvalue(L, 2);
      lua_rawget(L, -2);
      known = known || !lua_isnil(L, -1);
      lua_pop(L, 2);
    }
  }
  std::string key = KeyTextCopy(L, 2);
  PushMessage(L, known ? cls->fullName + "." + key + " is read-only" : cls->fullName + " has no member '" + key + "'");
  return -1;
}

int ClassNewIndex(lua_State* L) {
  int r = ClassNewIndexImpl(L);
  if (r < 0) return lua_error(L);
  return 0;
}

int ClassToString(lua_State* L) {
  const auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
  lua_pushlstring(L, cls->fullName.data(), cls->fullName.size());
  return 1;
}

// ---- instances ----

// A property's getter or setter closure: upvalue 1 is its Accessor; the object is
// argument 1, a new value argument 2.
int AccessorCallImpl(lua_State* L, bool set) {
  const auto* a = static_cast<const Accessor*>(lua_touserdata(L, lua_upvalueindex(1)));
  Box* self = ExactBox(L, 1, a->cls);
  if (!self) self = ToBox(L, 1);
  int r = !self ? kMismatch : set ? a->set(L, *a, self, 2) : a->get(L, *a, self);
  if (r < 0) PushAccessorError(L, *a, r);
  return r;
}

}  // namespace

int RaiseAccessorError(lua_State* L, const Accessor& a, int code) {
  PushAccessorError(L, a, code);
  return lua_error(L);
}

namespace {

int AccessorGet(lua_State* L) {
  int r = AccessorCallImpl(L, false);
  if (r < 0) return lua_error(L);
  return r;
}

int AccessorSet(lua_State* L) {
  int r = AccessorCallImpl(L, true);
  if (r < 0) return lua_error(L);
  return 0;
}

// miss(o, k): no method and no property has the name.
int InstanceMissImpl(lua_State* L) {
  const auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
  Box* box = ToBox(L, 1);
  if (box && !box->Alive()) {
    PushMessage(L, "the " + box->cls->fullName + " has been destroyed");
  } else {
    PushMessage(L, (box ? box->cls : cls)->fullName + " has no member '" + KeyTextCopy(L, 2) + "'");
  }
  return -1;
}

int InstanceMiss(lua_State* L) {
  InstanceMissImpl(L);
  return lua_error(L);
}

// fail(o, k, v): no setter has the name. Upvalues: the getters table, the class.
int InstanceSetFailImpl(lua_State* L) {
  const auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
  Box* box = ToBox(L, 1);
  if (box) cls = box->cls;
  if (box && !box->Alive()) {
    PushMessage(L, "the " + cls->fullName + " has been destroyed");
    return -1;
  }
  lua_pushvalue(L, 2);
  lua_gettable(L, lua_upvalueindex(1));
  bool readable = !lua_isnil(L, -1);
  lua_pop(L, 1);
  std::string key = KeyTextCopy(L, 2);
  PushMessage(L, readable ? cls->fullName + "." + key + " is read-only" : cls->fullName + " has no member '" + key + "'");
  return -1;
}

int InstanceSetFail(lua_State* L) {
  InstanceSetFailImpl(L);
  return lua_error(L);
}

int BoxGc(lua_State* L) {
  auto* box = static_cast<Box*>(lua_touserdata(L, 1));
  if (box->kind == Box::Inline && box->ptr && box->destroy) box->destroy(box->ptr);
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

int BoxToStringImpl(lua_State* L) {
  Box* box = ToBox(L, 1);
  if (!box || !box->Alive()) {
    lua_pushliteral(L, "null");
    return 1;
  }
  try {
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
  } catch (const std::exception& e) {
    lua_pushstring(L, e.what());
    return -1;
  }
}

int BoxToString(lua_State* L) {
  int r = BoxToStringImpl(L);
  if (r < 0) return lua_error(L);
  return r;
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
  lua_insert(L, -n - 1);
  lua_call(L, n, 1);
}

void SetChain(lua_State* L, int tableRef, int baseRef) {
  PushRef(L, tableRef);
  lua_createtable(L, 0, 1);
  PushRef(L, baseRef);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  lua_pop(L, 1);
}

// ---- enumerations ----

int EnumIntToEnumImpl(lua_State* L) {
  const auto* info = static_cast<const EnumInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
  if (lua_gettop(L) != 1 || lua_type(L, 1) != LUA_TNUMBER || lua_tonumber(L, 1) != std::trunc(lua_tonumber(L, 1)) ||
      std::fabs(lua_tonumber(L, 1)) > 9007199254740992.0) {
    std::string message = "no overload of " + info->fullName + ".IntToEnum matches (" +
                          (lua_gettop(L) ? KindName(L, 1) : std::string()) + "); expected (integer)";
    PushMessage(L, message);
    return -1;
  }
  PushEnum(L, info, static_cast<int64_t>(lua_tonumber(L, 1)));
  return 1;
}

int EnumIntToEnum(lua_State* L) {
  int r = EnumIntToEnumImpl(L);
  if (r < 0) return lua_error(L);
  return r;
}

int EnumMissImpl(lua_State* L) {
  const auto* info = static_cast<const EnumInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
  PushMessage(L, info->fullName + " has no member '" + KeyTextCopy(L, 2) + "'");
  return -1;
}

int EnumMiss(lua_State* L) {
  EnumMissImpl(L);
  return lua_error(L);
}

int EnumReadOnlyImpl(lua_State* L) {
  const auto* info = static_cast<const EnumInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
  PushMessage(L, info->fullName + "." + KeyTextCopy(L, 2) + " is read-only");
  return -1;
}

int EnumReadOnly(lua_State* L) {
  EnumReadOnlyImpl(L);
  return lua_error(L);
}

int EnumValueToString(lua_State* L) {
  EnumBox* box = ToEnumBox(L, 1);
  if (!box) return 0;
  std::string name = box->info->NameOf(box->value);
  if (name.empty()) name = std::to_string(box->value);
  lua_pushlstring(L, name.data(), name.size());
  return 1;
}

int EnumValueEq(lua_State* L) {
  EnumBox* a = ToEnumBox(L, 1);
  EnumBox* b = ToEnumBox(L, 2);
  lua_pushboolean(L, a && b && a->info == b->info && a->value == b->value);
  return 1;
}

int EnumValueToInt(lua_State* L) {
  EnumBox* box = ToEnumBox(L, 1);
  // Named here: Lua finds no name for a function reached as v.ToInt and called through pcall.
  if (!box) return luaL_error(L, "bad argument #1 to 'ToInt' (enumeration value expected, got %s)", luaL_typename(L, 1));
  lua_pushnumber(L, static_cast<lua_Number>(box->value));
  return 1;
}

// __index of module tables with lazy registrations.
int LazyIndexImpl(lua_State* L) {
  size_t n = 0;
  const char* module = lua_tolstring(L, lua_upvalueindex(1), &n);
  if (lua_type(L, 2) != LUA_TSTRING) return 0;
  try {
    std::string full = std::string(module, n) + "." + lua_tostring(L, 2);
    if (!RunLazy(L, full)) return 0;
  } catch (const std::exception& e) {
    lua_pushstring(L, e.what());
    return -1;
  }
  lua_pushvalue(L, 2);
  lua_rawget(L, 1);
  return 1;
}

int LazyIndex(lua_State* L) {
  int r = LazyIndexImpl(L);
  if (r < 0) return lua_error(L);
  if (r == 0) lua_pushnil(L);
  return 1;
}

}  // namespace

void PushModule(lua_State* L, std::string_view path) {
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  for (std::string_view part : SplitPath(path)) {
    lua_pushlstring(L, part.data(), part.size());
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushlstring(L, part.data(), part.size());
      lua_pushvalue(L, -2);
      lua_rawset(L, -4);
    } else if (!lua_istable(L, -1)) {
      lua_pop(L, 2);
      throw std::runtime_error("cannot make module " + std::string(path) + ": '" + std::string(part) +
                               "' is not a table");
    }
    lua_remove(L, -2);
  }
}

void Module(lua_State* L, std::string_view path) {
  PushModule(L, path);
  lua_pop(L, 1);
}

bool PushClass(lua_State* L, std::string_view fullName) {
  StateData& d = Data(L);
  auto find = [&]() -> int {
    if (auto it = d.classes.find(fullName); it != d.classes.end()) return it->second->classRef;
    if (auto it = d.enums.find(fullName); it != d.enums.end()) return it->second->tableRef;
    return LUA_NOREF;
  };
  int ref = find();
  if (ref == LUA_NOREF && RunLazy(L, fullName)) ref = find();
  if (ref == LUA_NOREF) {
    lua_pushnil(L);
    return false;
  }
  PushRef(L, ref);
  return true;
}

bool HasClass(lua_State* L, std::string_view fullName) {
  bool found = PushClass(L, fullName);
  lua_pop(L, 1);
  return found;
}

void Lazy(lua_State* L, std::string fullName, std::function<void(lua_State*)> registrar) {
  StateData& d = Data(L);
  size_t dot = fullName.rfind('.');
  if (dot != std::string::npos) {
    std::string module = fullName.substr(0, dot);
    PushModule(L, module);
    if (!lua_getmetatable(L, -1)) {
      lua_createtable(L, 0, 1);
      lua_pushlstring(L, module.data(), module.size());
      lua_pushcclosure(L, &LazyIndex, 1);
      lua_setfield(L, -2, "__index");
      lua_setmetatable(L, -2);
    } else {
      lua_pop(L, 1);  // a table with its own metatable: reached through PushClass only
    }
    lua_pop(L, 1);
  }
  d.lazy[std::move(fullName)] = std::move(registrar);
}

std::vector<std::pair<std::string, double>> RegistrationTimes(lua_State* L) { return Data(L).registrationSeconds; }

namespace detail {

void DeclareLazyType(lua_State* L, const std::type_info& type, const std::string& fullName) {
  Data(L).lazyByType[std::type_index(type)] = fullName;
}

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
  lua_createtable(L, 0, 3);
  lua_pushlightuserdata(L, cls);
  lua_pushcclosure(L, &ClassIndex, 1);
  lua_setfield(L, -2, "__index");
  lua_pushlightuserdata(L, cls);
  lua_pushcclosure(L, &ClassNewIndex, 1);
  lua_setfield(L, -2, "__newindex");
  lua_pushlightuserdata(L, cls);
  lua_pushcclosure(L, &ClassToString, 1);
  lua_setfield(L, -2, "__tostring");
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  cls->classRef = NewRef(L);
  std::string_view last = PushParent(L, fullName);
  lua_pushlstring(L, last.data(), last.size());
  lua_pushvalue(L, -3);
  lua_rawset(L, -3);
  lua_pop(L, 2);

  // The instance metatable.
  lua_createtable(L, 0, 8);
  lua_pushlightuserdata(L, const_cast<char*>(&kClassKey));
  lua_pushlightuserdata(L, cls);
  lua_rawset(L, -3);
  PushRef(L, cls->methodsRef);
  PushRef(L, cls->gettersRef);
  lua_pushlightuserdata(L, cls);
  lua_pushcclosure(L, &InstanceMiss, 1);
  MakeFromFactory(L, kIndexFactory, sizeof(kIndexFactory) - 1, 3);
  lua_setfield(L, -2, "__index");
  PushRef(L, cls->settersRef);
  PushRef(L, cls->gettersRef);
  lua_pushlightuserdata(L, cls);
  lua_pushcclosure(L, &InstanceSetFail, 2);
  MakeFromFactory(L, kNewIndexFactory, sizeof(kNewIndexFactory) - 1, 2);
  lua_setfield(L, -2, "__newindex");
  lua_pushcfunction(L, &BoxGc);
  lua_setfield(L, -2, "__gc");
  lua_pushcfunction(L, &BoxEq);
  lua_setfield(L, -2, "__eq");
  lua_pushcfunction(L, &BoxToString);
  lua_setfield(L, -2, "__tostring");
  lua_pushlstring(L, cls->fullName.data(), cls->fullName.size());
  lua_setfield(L, -2, "__name");
  // getmetatable(obj) gives the class table: scripts cannot reuse the metatable.
  PushRef(L, cls->classRef);
  lua_setfield(L, -2, "__metatable");
  cls->metatablePtr = lua_topointer(L, -1);
  cls->metatableRef = NewRef(L);

  lua_pushlightuserdata(L, const_cast<std::type_info*>(&type));
  lua_pushlightuserdata(L, cls);
  lua_rawset(L, LUA_REGISTRYINDEX);
  d.classesByType[std::type_index(type)] = cls;
  d.lazyByType.erase(std::type_index(type));
  d.classes.emplace(cls->fullName, std::move(owned));
  return cls;
}

void AddFunction(lua_State* L, ClassInfo* cls, std::string_view name, bool method, std::vector<Overload> overloads) {
  auto fn = std::make_unique<Function>();
  fn->name = cls->fullName + "." + std::string(name);
  fn->method = method;
  fn->cls = cls;
  // A name registered again gains overloads: rebuild its closure with all of them.
  if (auto it = cls->functions.find(name); it != cls->functions.end()) {
    const auto* old = static_cast<const Function*>(it->second);
    fn->overloads = old->overloads;
  }
  for (Overload& ov : overloads) fn->overloads.push_back(std::move(ov));
  PushFunction(L, std::move(fn));
  lua_getupvalue(L, -1, 1);
  cls->functions[std::string(name)] = lua_touserdata(L, -1);
  lua_pop(L, 1);
  PushRef(L, cls->classRef);
  lua_pushlstring(L, name.data(), name.size());
  lua_pushvalue(L, -3);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  if (method) {
    PushRef(L, cls->methodsRef);
    lua_pushlstring(L, name.data(), name.size());
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

void AddRawFunction(lua_State* L, ClassInfo* cls, std::string_view name, lua_CFunction f) {
  PushRawFunction(L, f, cls->fullName + "." + std::string(name));
  for (int ref : {cls->classRef, cls->methodsRef}) {
    PushRef(L, ref);
    lua_pushlstring(L, name.data(), name.size());
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

// Static properties: Accessor userdata in the static tables (used by the class table's
// metatable). Instance properties: getter and setter closures over the Accessor.
void AddAccessor(lua_State* L, ClassInfo* cls, std::unique_ptr<Accessor> accessor) {
  std::string name = accessor->name.substr(cls->fullName.size() + 1);
  bool isStatic = accessor->isStatic;
  bool writable = accessor->set != nullptr;
  PushAccessor(L, std::move(accessor));
  for (bool setter : {false, true}) {
    PushRef(L, isStatic ? (setter ? cls->staticSettersRef : cls->staticGettersRef)
                        : (setter ? cls->settersRef : cls->gettersRef));
    lua_pushlstring(L, name.data(), name.size());
    if (setter && !writable) {
      lua_pushnil(L);
    } else if (isStatic) {
      lua_pushvalue(L, -3);
    } else {
      auto* a = static_cast<Accessor*>(lua_touserdata(L, -3));
      lua_CFunction body = setter ? &AccessorSet : &AccessorGet;
      if (auto acquire = setter ? a->acquireSet : a->acquireGet) {
        if (lua_CFunction slotted = acquire(a, setter ? a->setSlot : a->getSlot)) body = slotted;
      }
      lua_pushvalue(L, -3);
      lua_pushcclosure(L, body, 1);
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

void RegisterEnum(lua_State* L, std::string_view fullName, const std::type_info* type,
                  std::vector<std::pair<std::string, int64_t>> values) {
  StateData& d = Data(L);
  if (d.enums.count(fullName)) throw std::logic_error("enumeration " + std::string(fullName) + " is already registered");
  auto owned = std::make_unique<EnumInfo>();
  EnumInfo* info = owned.get();
  info->fullName = std::string(fullName);
  info->type = type;
  info->values = std::move(values);

  // Metatable of the values.
  lua_createtable(L, 0, 5);
  lua_pushlightuserdata(L, const_cast<char*>(&kEnumKey));
  lua_pushlightuserdata(L, info);
  lua_rawset(L, -3);
  lua_pushcfunction(L, &EnumValueToString);
  lua_setfield(L, -2, "__tostring");
  lua_pushcfunction(L, &EnumValueEq);
  lua_setfield(L, -2, "__eq");
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, &EnumValueToInt);
  lua_setfield(L, -2, "ToInt");
  lua_setfield(L, -2, "__index");
  info->metatableRef = NewRef(L);

  // The named values: one userdata each, by name and by value.
  lua_newtable(L);  // by value
  lua_newtable(L);  // the members (by name)
  for (const auto& [name, value] : info->values) {
    auto* box = static_cast<EnumBox*>(lua_newuserdata(L, sizeof(EnumBox)));
    box->info = info;
    box->value = value;
    PushRef(L, info->metatableRef);
    lua_setmetatable(L, -2);
    lua_pushnumber(L, static_cast<lua_Number>(value));
    lua_pushvalue(L, -2);
    lua_rawset(L, -5);
    lua_setfield(L, -2, name.c_str());
  }
  lua_pushlightuserdata(L, info);
  lua_pushcclosure(L, &EnumIntToEnum, 1);
  lua_setfield(L, -2, "IntToEnum");
  lua_createtable(L, 0, 1);
  lua_pushlightuserdata(L, info);
  lua_pushcclosure(L, &EnumMiss, 1);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  // The public table stays empty so that every member is read-only.
  lua_newtable(L);
  lua_createtable(L, 0, 2);
  lua_pushvalue(L, -3);
  lua_setfield(L, -2, "__index");
  lua_pushlightuserdata(L, info);
  lua_pushcclosure(L, &EnumReadOnly, 1);
  lua_setfield(L, -2, "__newindex");
  lua_setmetatable(L, -2);
  lua_remove(L, -2);  // members
  lua_pushvalue(L, -1);
  info->tableRef = NewRef(L);
  std::string_view last = PushParent(L, fullName);
  lua_pushlstring(L, last.data(), last.size());
  lua_pushvalue(L, -3);
  lua_rawset(L, -3);
  lua_pop(L, 2);
  info->byValueRef = NewRef(L);

  if (type) d.enumsByType[std::type_index(*type)] = info;
  d.enums.emplace(info->fullName, std::move(owned));
}

}  // namespace detail
}  // namespace binding

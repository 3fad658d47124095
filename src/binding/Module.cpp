// Modules (nested tables of the global table), lazy registrations and lookups of
// registered classes by full name.
#include <stdexcept>

#include "binding/Class.h"
#include "binding/StateData.h"
#include "binding/TableSupport.h"

namespace binding {

namespace {

// Splits at the dots: "a.b" gives "a" and "b". The parts are views into `path`, so they must not
// outlive it. An empty part throws, which covers "", ".a", "a..b" and "a.".
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // With <= a trailing dot gets one more round, where the empty last part is caught.
  while (start <= path.size()) {
    size_t dot = path.find('.', start);
    if (dot == std::string_view::npos) dot = path.size();
    if (dot == start) throw std::invalid_argument("bad module path '" + std::string(path) + "'");
    parts.push_back(path.substr(start, dot - start));
    start = dot + 1;
  }
  return parts;
}

// __index of module tables with lazy registrations: (module, key), upvalue the
// module's path.
int LazyIndex(lua_State* L) {
  size_t n = 0;
  const char* module = lua_tolstring(L, lua_upvalueindex(1), &n);
  // For module "game.ui" and key "Button" this runs the lazy registration "game.ui.Button". The
  // type test keeps number keys out, which lua_tostring would otherwise convert.
  if (lua_type(L, 2) == LUA_TSTRING && RunLazy(L, std::string(module, n) + "." + lua_tostring(L, 2))) {
    // The registration may have stored the key in the module by now. A raw read fetches it without
    // entering this function again, and gives nil if it is still absent.
    lua_pushvalue(L, 2);
    lua_rawget(L, 1);
  } else {
    lua_pushnil(L);
  }
  return 1;
}

}  // namespace

// Walks down from the global table, creating missing tables, and leaves just the last one on the
// stack. Reads and writes are raw, so a module's __index never starts a lazy registration from
// here.
void PushModule(lua_State* L, std::string_view path) {
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  for (std::string_view part : SplitPath(path)) {
    // [..., parent]
    lua_pushlstring(L, part.data(), part.size());
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushlstring(L, part.data(), part.size());
      lua_pushvalue(L, -2);  // [..., parent, child, name, child]
      lua_rawset(L, -4);
    } else if (!lua_istable(L, -1)) {
      // Drops the parent and the value found, so the stack is as it was before the call.
      lua_pop(L, 2);
      throw std::runtime_error("cannot make module " + std::string(path) + ": '" + std::string(part) +
                               "' is not a table");
    }
    lua_remove(L, -2);  // [..., child]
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
  // A registration adds to the maps searched by `find`, so the search is repeated after it.
  if (ref == LUA_NOREF && RunLazy(L, fullName)) ref = find();
  if (ref == LUA_NOREF) {
    lua_pushnil(L);
    return false;
  }
  detail::PushRef(L, ref);
  return true;
}

// Can run a pending lazy registration, as PushClass does. PushClass pushes one value whether or
// not it finds the class, hence the unconditional pop.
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
    // One hook serves a whole module, since LazyIndex builds the full name from the key. A second
    // lazy class in the same module finds that metatable and leaves it in place.
    if (!lua_getmetatable(L, -1)) {
      lua_createtable(L, 0, 1);
      lua_pushlstring(L, module.data(), module.size());
      lua_pushcclosure(L, &LuaEntry<&LazyIndex>, 1);
      lua_setfield(L, -2, "__index");
      lua_setmetatable(L, -2);
    } else {
      lua_pop(L, 1);  // a table with its own metatable: reached through PushClass only
    }
    lua_pop(L, 1);
  }
  // Registering the same name again replaces the earlier registrar.
  d.lazy[std::move(fullName)] = std::move(registrar);
}

std::vector<std::pair<std::string, double>> RegistrationTimes(lua_State* L) { return Data(L).registrationSeconds; }

namespace detail {

// Pushes the table that is to hold the name and returns the last part: "game.ui.Button" pushes
// game.ui and returns "Button". The result is a view into `fullName`.
std::string_view PushParent(lua_State* L, std::string_view fullName) {
  size_t dot = fullName.rfind('.');
  if (dot == std::string_view::npos) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    return fullName;
  }
  PushModule(L, fullName.substr(0, dot));
  return fullName.substr(dot + 1);
}

void DeclareLazyType(lua_State* L, const std::type_info& type, const std::string& fullName) {
  Data(L).lazyByType[std::type_index(type)] = fullName;
}

}  // namespace detail
}  // namespace binding

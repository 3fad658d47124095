/*
 * Turns Lua values and host objects into name, type and text records that a debugger can show.
 * Each script operation finds its first real argument with FirstArg, collects records through
 * PropertyInfos or TableInfos, and returns them as a Lua array through PushInfos. Host objects are
 * walked by ForEachProperty, which GetMemberValue also uses to fetch a single property. The
 * functions work directly on the Lua stack, so each helper must leave it as its caller expects,
 * above all inside the lua_next loops.
 */
#include "script/LuaDebugToolBinding.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "binding/Binding.h"
#include "script/LuaDebugTool.h"
#include "script/LuaValueInfo.h"

namespace GameHost {

namespace {

// The first argument after the tool (the tool is optional: tool:op(v) or LuaDebugTool.op(v)).
int FirstArg(lua_State* L) {
  // In tool:getListValues(t) the tool is argument 1 and t is argument 2; in
  // LuaDebugTool.getListValues(t) t is argument 1.
  const binding::Box* box = binding::ToBox(L, 1);
  return box && *box->cls->type == typeid(LuaDebugTool) ? 2 : 1;
}

std::string KindOf(lua_State* L, int i) {
  if (const binding::Box* box = binding::ToBox(L, i)) return box->cls->fullName;
  return lua_typename(L, lua_type(L, i));
}

bool IsPlain(int type) { return type == LUA_TNIL || type == LUA_TBOOLEAN || type == LUA_TNUMBER || type == LUA_TSTRING; }

// The text of the value at `i`. Host objects give their own text (the binding's
// __tostring, host code); tables and functions their address, with no metamethod run.
std::string TextOf(lua_State* L, int i) {
  // A relative index would point elsewhere after the pushes below, so it is made absolute first:
  // with 5 values on the stack, -2 becomes 4.
  i = i < 0 ? lua_gettop(L) + i + 1 : i;
  switch (lua_type(L, i)) {
    case LUA_TNIL: return "nil";
    case LUA_TBOOLEAN: return lua_toboolean(L, i) ? "true" : "false";
    case LUA_TNUMBER:
    case LUA_TSTRING: {
      // TableInfos passes the key of a running lua_next in here, and a key turned into a string in
      // place would confuse that traversal.
      lua_pushvalue(L, i);  // lua_tolstring converts a number in place: convert a copy
      size_t n = 0;
      const char* s = lua_tolstring(L, -1, &n);
      // Built with the length, so a string containing zero bytes is kept whole.
      std::string text(s, n);
      lua_pop(L, 1);
      return text;
    }
    default: break;
  }
  if (binding::ToBox(L, i) && luaL_callmeta(L, i, "__tostring")) {
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    // A result that is neither a string nor a number gives a null pointer, and the text is then
    // empty.
    std::string text = s ? std::string(s, n) : std::string();
    lua_pop(L, 1);
    return text;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%s: %p", lua_typename(L, lua_type(L, i)), lua_topointer(L, i));
  return text;
}

LuaValueInfo Describe(lua_State* L, std::string name, int i) {
  return {std::move(name), KindOf(L, i), TextOf(L, i), IsPlain(lua_type(L, i))};
}

// Leaves the new array on the stack and returns 1, the result count a C function reports to Lua.
// Record 0 of the vector becomes element 1.
int PushInfos(lua_State* L, const std::vector<LuaValueInfo>& infos) {
  lua_createtable(L, static_cast<int>(infos.size()), 0);
  for (size_t k = 0; k < infos.size(); ++k) {
    binding::Push(L, infos[k]);
    lua_rawseti(L, -2, static_cast<int>(k + 1));
  }
  return 1;
}

// Calls `visit(name, valueIndex)` for each readable property of the live host object at
// `obj`, a derived class's property before a base's of the same name; false when `obj` is
// no live host object. The value is read through the property's getter alone.
template <class Visit>
bool ForEachProperty(lua_State* L, int obj, Visit visit) {
  binding::Box* box = binding::ToBox(L, obj);
  if (!box || !box->Alive()) return false;
  // Names already visited. The walk goes from the derived class to its bases, so the first
  // property of a name wins.
  std::set<std::string> seen;
  for (const binding::ClassInfo* c = box->cls; c; c = c->base) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, c->gettersRef);
    const int getters = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, getters)) {
      // Each getter is a C closure whose first upvalue is its Accessor.
      const binding::Accessor* a = nullptr;
      if (lua_iscfunction(L, -1) && lua_getupvalue(L, -1, 1)) {
        a = static_cast<const binding::Accessor*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
      }
      // The key's type is tested before lua_tostring, which would change a number key in place.
      // The name is entered in `seen` last, so a property without a getter in a derived class does
      // not hide a readable one of the same name in a base.
      if (lua_type(L, -2) == LUA_TSTRING && a && a->get && seen.insert(lua_tostring(L, -2)).second) {
        const std::string name = lua_tostring(L, -2);
        const int top = lua_gettop(L);
        const bool read = a->get(L, *a, box) == 1;
        if (read && !visit(name, lua_gettop(L))) {
          // Stopping early drops everything from the getters table upwards, including the value
          // just visited, so a visitor that wants to keep it must copy it lower down first.
          lua_settop(L, getters - 1);
          return true;
        }
        // Removes whatever the getter and the visitor left, so that the key and value of lua_next
        // are on top again. The pop after it leaves only the key, which the next step needs.
        lua_settop(L, top);
      }
      lua_pop(L, 1);
    }
    lua_settop(L, getters - 1);
  }
  return true;
}

// An object that is no longer alive gives an empty list, since the result of the walk is not
// checked.
std::vector<LuaValueInfo> PropertyInfos(lua_State* L, int obj) {
  std::vector<LuaValueInfo> infos;
  ForEachProperty(L, obj, [&](const std::string& name, int value) {
    infos.push_back(Describe(L, name, value));
    return true;
  });
  // lua_next gives no fixed order, so sorting keeps the listing steady between calls.
  std::sort(infos.begin(), infos.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return infos;
}

enum class Entries { All, List, Dictionary };

std::vector<LuaValueInfo> TableInfos(lua_State* L, int t, Entries which) {
  std::vector<LuaValueInfo> infos;
  if (!lua_istable(L, t)) return infos;
  // lua_objlen runs no __len metamethod, so the length is that of the raw table.
  const size_t length = lua_objlen(L, t);
  if (which == Entries::List) {
    for (size_t k = 1; k <= length; ++k) {
      lua_rawgeti(L, t, static_cast<int>(k));
      infos.push_back(Describe(L, "[" + std::to_string(k) + "]", lua_gettop(L)));
      lua_pop(L, 1);
    }
    return infos;
  }
  lua_pushnil(L);
  while (lua_next(L, t)) {
    bool inList = false;
    if (lua_type(L, -2) == LUA_TNUMBER) {
      const lua_Number n = lua_tonumber(L, -2);
      // With length 3, key 2 belongs to the list, while 0, 4 and 2.5 do not: 2.5 is cut to 2 and
      // no longer matches. The range is tested first, so the cast gets only values it can hold.
      inList = n >= 1 && n <= static_cast<lua_Number>(length) && n == static_cast<lua_Number>(static_cast<size_t>(n));
    }
    if (which == Entries::All || !inList) infos.push_back(Describe(L, TextOf(L, -2), lua_gettop(L)));
    lua_pop(L, 1);
  }
  return infos;
}

int GetInsType(lua_State* L) {
  const std::string kind = KindOf(L, FirstArg(L));
  lua_pushlstring(L, kind.data(), kind.size());
  return 1;
}

int GetUserDataInfo(lua_State* L) { return PushInfos(L, PropertyInfos(L, FirstArg(L))); }

int ConvertLuaValueInfos(lua_State* L) {
  const int t = FirstArg(L);
  // Here a wrong type is an error, while getListValues and getDictionaryValues answer it with an
  // empty array. The error names the position found by FirstArg, which is 2 in the tool:op form.
  if (!lua_istable(L, t)) return binding::RaiseArgumentError(L, t, "table expected");
  return PushInfos(L, TableInfos(L, t, Entries::All));
}

int GetListValues(lua_State* L) { return PushInfos(L, TableInfos(L, FirstArg(L), Entries::List)); }

int GetDictionaryValues(lua_State* L) { return PushInfos(L, TableInfos(L, FirstArg(L), Entries::Dictionary)); }

int SearchDataInfo(lua_State* L) {
  const int v = FirstArg(L);
  if (lua_istable(L, v)) return PushInfos(L, TableInfos(L, v, Entries::All));
  if (binding::ToBox(L, v)) return PushInfos(L, PropertyInfos(L, v));
  // A value that is neither a table nor a host object gives an array of one record with an empty
  // name.
  return PushInfos(L, {Describe(L, "", v)});
}

int GetMemberValue(lua_State* L) {
  const int obj = FirstArg(L);
  const int key = obj + 1;
  // Number keys are refused as well, so an array element cannot be read this way even when the
  // first argument is a table.
  if (lua_type(L, key) != LUA_TSTRING) return binding::RaiseArgumentError(L, key, "string expected");
  if (lua_istable(L, obj)) {
    // lua_rawget replaces the key on top of the stack with the value, so a copy of the key is
    // used.
    lua_pushvalue(L, key);
    lua_rawget(L, obj);
    return 1;
  }
  // Copied out because the key's stack slot is overwritten once the property is found.
  const std::string wanted = lua_tostring(L, key);
  int found = 0;
  ForEachProperty(L, obj, [&](const std::string& name, int value) {
    if (name != wanted) return true;
    lua_pushvalue(L, value);
    lua_replace(L, key);  // keep it below the walk's stack, which is unwound on return
    found = 1;
    return false;
  });
  // Nil covers both an unknown property and a first argument that is no live host object.
  if (!found) lua_pushnil(L);
  else lua_pushvalue(L, key);
  return 1;
}

}  // namespace

// Raw methods read the Lua stack themselves, which lets FirstArg accept calls with or without the
// tool.
void BindLuaDebugTool(lua_State* L) {
  binding::Class<LuaDebugTool>(L, "LuaDebugTool")
      .Constructor<>()
      .RawMethod("getInsType", &GetInsType)
      .RawMethod("getUserDataInfo", &GetUserDataInfo)
      .RawMethod("convertLuaValueInfos", &ConvertLuaValueInfos)
      .RawMethod("getListValues", &GetListValues)
      .RawMethod("getDictionaryValues", &GetDictionaryValues)
      .RawMethod("SearchDataInfo", &SearchDataInfo)
      .RawMethod("getMemberValue", &GetMemberValue);
}

}  // namespace GameHost

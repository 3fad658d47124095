// Enumerations: a read-only table of named values (one userdata each) with IntToEnum.
#include <cmath>
#include <stdexcept>

#include "binding/Class.h"
#include "binding/StateData.h"
#include "binding/TableSupport.h"

namespace binding {

namespace {

using detail::KeyText;
using detail::PushMemberMessage;

// The closures hold a plain pointer to the EnumInfo, which d.enums owns, so that entry must
// outlive them.
const EnumInfo* UpvalueInfo(lua_State* L) {
  return static_cast<const EnumInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// Takes exactly one whole number. Numeric strings fail the type test, 2.5 and NaN differ from
// their truncation, and infinities exceed the limit of 2^53, up to which a double holds every
// integer exactly. Whether the value has a name is not checked here.
int EnumIntToEnum(lua_State* L) {
  const EnumInfo* info = UpvalueInfo(L);
  if (lua_gettop(L) != 1 || lua_type(L, 1) != LUA_TNUMBER || lua_tonumber(L, 1) != std::trunc(lua_tonumber(L, 1)) ||
      std::fabs(lua_tonumber(L, 1)) > 9007199254740992.0) {
    std::string message = "no overload of " + info->fullName + ".IntToEnum matches (" +
                          (lua_gettop(L) ? KindName(L, 1) : std::string()) + "); expected (integer)";
    PushMemberMessage(L, message);
    return -1;
  }
  PushEnum(L, info, static_cast<int64_t>(lua_tonumber(L, 1)));
  return 1;
}

// Reached through two steps: the empty public table forwards to the members table, whose own
// __index is this function. A misspelled name therefore gives an error instead of nil.
int EnumMiss(lua_State* L) {
  PushMemberMessage(L, UpvalueInfo(L)->fullName + " has no member '" + KeyText(L, 2) + "'");
  return -1;
}

int EnumReadOnly(lua_State* L) {
  PushMemberMessage(L, UpvalueInfo(L)->fullName + "." + KeyText(L, 2) + " is read-only");
  return -1;
}

int EnumValueToString(lua_State* L) {
  EnumBox* box = ToEnumBox(L, 1);
  if (!box) return 0;
  std::string name = box->info->NameOf(box->value);
  // A value without a name prints as its number, for example "7".
  if (name.empty()) name = std::to_string(box->value);
  lua_pushlstring(L, name.data(), name.size());
  return 1;
}

int EnumValueEq(lua_State* L) {
  EnumBox* a = ToEnumBox(L, 1);
  EnumBox* b = ToEnumBox(L, 2);
  // Comparing info as well keeps equal numbers of two different enumerations unequal, while
  // separate userdata for the same value are equal.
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

}  // namespace

namespace detail {

void RegisterEnum(lua_State* L, std::string_view fullName, const std::type_info* type,
                  std::vector<std::pair<std::string, int64_t>> values) {
  StateData& d = Data(L);
  // A duplicate name is refused before any Lua table is built, so the first registration stays as
  // it was.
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
  lua_pushcfunction(L, &LuaEntry<&EnumValueToString>);
  lua_setfield(L, -2, "__tostring");
  lua_pushcfunction(L, &EnumValueEq);
  lua_setfield(L, -2, "__eq");
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, &EnumValueToInt);
  lua_setfield(L, -2, "ToInt");
  lua_setfield(L, -2, "__index");
  info->metatableRef = NewRef(L);

  // The named values: one userdata each, by name and by value.
  lua_newtable(L);  // [byValue]
  lua_newtable(L);  // [byValue, members]
  // Each pass leaves the stack at [byValue, members]. When two names share a number, say A = 1 and
  // B = 1, each name keeps its own userdata, but byValue[1] ends up as that of B, the later one.
  for (const auto& [name, value] : info->values) {
    auto* box = static_cast<EnumBox*>(lua_newuserdata(L, sizeof(EnumBox)));
    box->info = info;
    box->value = value;
    PushRef(L, info->metatableRef);
    lua_setmetatable(L, -2);
    lua_pushnumber(L, static_cast<lua_Number>(value));
    lua_pushvalue(L, -2);  // [byValue, members, v, number, v]
    lua_rawset(L, -5);
    lua_setfield(L, -2, name.c_str());
  }
  lua_pushlightuserdata(L, info);
  lua_pushcclosure(L, &LuaEntry<&EnumIntToEnum>, 1);
  // Set after the named values, so it would replace a value that is itself called IntToEnum.
  lua_setfield(L, -2, "IntToEnum");
  lua_createtable(L, 0, 1);
  lua_pushlightuserdata(L, info);
  lua_pushcclosure(L, &LuaEntry<&EnumMiss>, 1);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  // The public table stays empty so that every member is read-only.
  lua_newtable(L);
  lua_createtable(L, 0, 2);  // [byValue, members, public, mt]
  // Index -3 is the members table. The public table's metatable keeps it alive once it is removed
  // from the stack below.
  lua_pushvalue(L, -3);
  lua_setfield(L, -2, "__index");
  lua_pushlightuserdata(L, info);
  lua_pushcclosure(L, &LuaEntry<&EnumReadOnly>, 1);
  lua_setfield(L, -2, "__newindex");
  lua_setmetatable(L, -2);
  lua_remove(L, -2);  // [byValue, public]
  // NewRef takes this copy, so the public table itself is still there to be stored in its parent.
  lua_pushvalue(L, -1);
  info->tableRef = NewRef(L);
  std::string_view last = PushParent(L, fullName);  // [byValue, public, parent]
  lua_pushlstring(L, last.data(), last.size());
  lua_pushvalue(L, -3);
  // A raw set does not run a __newindex that the parent table may have.
  lua_rawset(L, -3);
  lua_pop(L, 2);  // [byValue]
  info->byValueRef = NewRef(L);

  // Without a C++ type the enumeration can be found by name only.
  if (type) d.enumsByType[std::type_index(*type)] = info;
  // Moving the unique_ptr leaves the EnumInfo at the same address, so the pointers already stored
  // in boxes, closures and the metatable stay valid.
  d.enums.emplace(info->fullName, std::move(owned));
}

}  // namespace detail
}  // namespace binding

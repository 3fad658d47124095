#pragma once
// Describes host values to a Lua debugger as LuaValueInfo records. It only reads: a host
// object's members are read through their property getters (never a method), a table's
// entries raw (never a metamethod).
//
// Script operations (LuaDebugToolBinding.cpp), each taking the tool first when called
// as tool:op(...):
//   getInsType(v)              the host class's full name, else the Lua type name
//   getUserDataInfo(obj)       one record per readable property of a host object
//   convertLuaValueInfos(t)    one record per entry of a table
//   getListValues(t)           one record "[i]" per element 1..#t of a table
//   getDictionaryValues(t)     one record per entry of a table outside 1..#t
//   SearchDataInfo(v)          the records of whatever `v` is (object, table, value)
//   getMemberValue(obj, key)   the value of the property `key` of a host object (or the
//                              raw field of a table); nil when there is none
// Records come back as an array of LuaValueInfo, ordered by name for host objects.

namespace GameHost {

class LuaDebugTool {};

}  // namespace GameHost

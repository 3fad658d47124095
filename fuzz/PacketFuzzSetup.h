#pragma once
// The Lua state shared by the packet fuzz targets: LuaPacket registered over a fixed
// set of definitions that uses every member kind, nested structures of each
// encapsulation, maps (also maps inside maps), mixed values and lists of elements that
// take no bytes.
#include <cstdlib>

#include <lua.hpp>

#include "packet/PacketHelper.h"

inline lua_State* FuzzPacketState() {
  static lua_State* state = [] {
    using GameHost::PacketHelper;
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    PacketHelper::PktAddDefine("encap:array Item=uint32 id, uint16 count, string name");
    PacketHelper::PktAddDefine("encap:mapping Owner=string2 name, Item best, Item all[], mixed extra");
    PacketHelper::PktAddDefine("encap:none Ids=int32 list[], string ignored");
    PacketHelper::PktAddDefine("encap:none Deep=Ids inner");
    PacketHelper::PktAddDefine("encap:array Empty=");
    PacketHelper::PktAddDefine("encap:mapping Node=int8 a, Owner owner, map attrs, uint64 big[]");
    PacketHelper::PktAddDefine("encap:array Holder=Empty e[], buffer b[]");
    PacketHelper::PktAddField("int32 level(1)");
    PacketHelper::PktAddField("string name(2)");
    PacketHelper::PktAddField("Item item(3)");
    PacketHelper::PktAddField("Node node(4)");
    PacketHelper::PktAddField("mixed any(5)");
    PacketHelper::PktAddField("uint64 big(6)");
    PacketHelper::PktAddField("Ids ids(7)");
    PacketHelper::PktAddField("map sub(8)");
    PacketHelper::PktAddInterface(1, "void all(int8 a, int16 b, int32 c, uint8 d, uint16 e, uint32 f, int64 g, "
                                     "uint64 h, string s, string2 s2, string4 s4, buffer b1, buffer2 b2, "
                                     "buffer4 b4, map m, mixed x)");
    PacketHelper::PktAddInterface(2, "void lists(int8 a[], uint64 h[], string s[], mixed x[], Item items[], "
                                     "map m[], buffer b[])");
    PacketHelper::PktAddInterface(3, "void nested(Owner owner, Ids ids, Deep deep, Empty empty, Node node, "
                                     "Node nodes[])");
    PacketHelper::PktAddInterface(4, "void mix(mixed a, mixed b)");
    PacketHelper::PktAddInterface(5, "void empty()");
    // Lists whose elements take no bytes, also inside lists.
    PacketHelper::PktAddInterface(6, "void bytesless(Holder hs[], Empty es[], buffer2 bs[])");
    PacketHelper::PktAddInterface(65535, "void last(string4 s)");
    PacketHelper::Register(L);
    return L;
  }();
  return state;
}

// The stack must be back where it started after every input.
inline void FuzzCheckTop(lua_State* L, int expected) {
  if (lua_gettop(L) != expected) std::abort();
}

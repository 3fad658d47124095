#pragma once
// The script-visible packet classes: GameHost.PacketHelper (the registry operations),
// GameHost.PktDefine and GameHost.PktInterface (readable, writable, New); the global
// table LuaPacket is added by PacketHelper::Register.
#include <lua.hpp>

namespace GameHost {

void BindPacketHelper(lua_State* L);
void BindPktDefine(lua_State* L);
void BindPktInterface(lua_State* L);

}  // namespace GameHost

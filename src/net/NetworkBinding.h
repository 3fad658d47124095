#pragma once
// The scripts' view of the network facade: the global class `Network`, and the
// look-up of "NetworkMgr.EID_NETWORK_EVENT" / "NetworkMgr.EID_NETWORK_MESSAGE" in
// a state that Network::Init is handed.
#include <lua.hpp>

#include "net/Network.h"

namespace GameHost {

void BindNetwork(lua_State* L);
// Finds the two functions in the globals of L when called; nothing once L has been
// closed, nor for no state.
Network::ScriptLookup NetworkScriptLookup(lua_State* L);

}  // namespace GameHost

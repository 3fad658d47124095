#pragma once
// The scripts' view of the network facade: the global class `Network`, and the
// look-up of "NetworkMgr.EID_NETWORK_EVENT" / "NetworkMgr.EID_NETWORK_MESSAGE" in
// this state that Network::Init performs.
#include <lua.hpp>

namespace GameHost {

void BindNetwork(lua_State* L);

}  // namespace GameHost

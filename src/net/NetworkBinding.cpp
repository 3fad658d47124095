/*
 * Connects the network facade to Lua in both directions. BindNetwork registers the calls that
 * scripts make. NetworkScriptLookup returns a closure that the hub runs in Init, where LookUp
 * resolves the two script functions and wraps them as the callbacks that posted deliveries invoke
 * on the game thread.
 */
#include "net/NetworkBinding.h"

#include "binding/Binding.h"
#include "net/Network.h"

namespace GameHost {

namespace {

constexpr const char* kEventFunction = "NetworkMgr.EID_NETWORK_EVENT";
constexpr const char* kMessageFunction = "NetworkMgr.EID_NETWORK_MESSAGE";

// Finds the two script functions in the state that `anchor` belongs to; nothing once
// that state has been closed. Script errors propagate to the game-thread queue,
// which logs them with their traceback.
Network::ScriptFunctions LookUp(const binding::LuaRef& anchor) {
  Network::ScriptFunctions f;
  lua_State* L = anchor.State();
  if (!L) return f;
  // hasReason, not the presence of a reason, picks the argument count: an error without a reason
  // still makes the three-argument call.
  if (auto event = binding::GetFunction(L, kEventFunction, true)) {
    f.event = [event](const Network::EventCall& c) {
      if (c.hasReason)
        event.Call<void>(c.serverName, c.kind, c.reason);
      else
        event.Call<void>(c.serverName, c.kind);
    };
  }
  if (auto message = binding::GetFunction(L, kMessageFunction, true)) {
    // The span points into a batch that is freed with its last delivery, so it must not be kept
    // beyond this call.
    f.message = [message](std::span<const uint8_t> body) { message.Call<void>(binding::Bytes{body}); };
  }
  return f;
}

void EnqueueEventFromScript(const std::string& serverName, binding::LuaValue /*socket*/, int32_t eventId,
                            std::optional<std::string> msg, std::optional<std::vector<uint8_t>> data) {
  Network::EnqueueEvent(serverName, nullptr, eventId, std::move(msg), data ? std::move(*data) : std::vector<uint8_t>{});
}

void Send(const std::string& serverName, binding::Bytes bytes) { Network::Send(serverName, bytes.data); }

}  // namespace

void BindNetwork(lua_State* L) {
  binding::Class<Network>(L, "Network")
      .Constructor<>()
      .StaticFunction("Connect", &Network::Connect)
      .StaticFunction("Disconnect", &Network::Disconnect)
      .StaticFunction("Send", &Send)
      .StaticFunction("Dump", &Network::Dump)
      .StaticFunction("EnqueueEvent", &EnqueueEventFromScript)
      .StaticFunction("GetServerAddress", &Network::GetServerAddress)
      .StaticFunction("GetClientAddress", &Network::GetClientAddress)
      .StaticFunction("GetDisconnectMessage", &Network::GetDisconnectMessage);
}

Network::ScriptLookup NetworkScriptLookup(lua_State* L) {
  if (!L) return [] { return Network::ScriptFunctions{}; };
  // The globals table serves as the anchor; the closure keeps this reference instead of L, so a
  // look-up after the state has closed yields empty functions.
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  binding::LuaRef anchor = binding::LuaRef::FromStack(L, -1);
  lua_pop(L, 1);
  return [anchor] { return LookUp(anchor); };
}

}  // namespace GameHost

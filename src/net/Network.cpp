/*
 * Forwards the static calls to a single NetworkHub whose shared pointer sits in
 * engine::ProcessState. Current() exposes that slot, Hub() fills it when empty and Shutdown()
 * empties it. Apart from Shutdown() and GetEndPointAddress(), the calls go through Hub(), so even
 * a query such as Dump() creates a hub when none exists.
 */
#include "net/Network.h"

#include <utility>
#include "engine/base/ProcessState.h"

using GameHost::NetworkHub;
using GameHost::SocketEvent;

namespace {

// The running host's hub; game thread only. Socket threads reach it through the event
// sinks of their clients, which hold it weakly.
struct HubState {
  std::shared_ptr<NetworkHub> hub;
  void Reset() { Network::Shutdown(); }
};
std::shared_ptr<NetworkHub>& Current() { return engine::ProcessState::Get<HubState>().hub; }

}  // namespace

NetworkHub& Network::Hub() {
  auto& hub = Current();
  // Shared ownership is required: the hub hands weak_from_this() to its sinks and deliveries,
  // which lock it before they raise anything.
  if (!hub) hub = std::make_shared<NetworkHub>();
  return *hub;
}

void Network::Init(ScriptLookup lookup) { Hub().Init(std::move(lookup)); }

void Network::Shutdown() {
  // Emptying the slot first makes a repeated Shutdown() a no-op, while the local pointer keeps the
  // hub alive until its shutdown has returned.
  auto hub = std::move(Current());
  if (hub) hub->Shutdown();
}

void Network::Connect(const std::string& ip, int32_t port, const std::string& serverName) {
  Hub().Connect(ip, port, serverName);
}

void Network::Disconnect(const std::string& serverName) { Hub().Disconnect(serverName); }

void Network::Send(const std::string& serverName, std::span<const uint8_t> bytes) { Hub().Send(serverName, bytes); }

std::string Network::Dump() { return Hub().Dump(); }

std::shared_ptr<GameHost::SocketClient> Network::Find(const std::string& serverName) { return Hub().Find(serverName); }

void Network::EnqueueEvent(const std::string& serverName, const std::shared_ptr<GameHost::SocketClient>& /*socket*/,
                           int32_t eventId, std::optional<std::string> msg, std::vector<uint8_t> data) {
  // The cast is unchecked; a value that names no event reaches the default branch of
  // NetworkHub::OnEvent and posts nothing.
  Hub().OnEvent(serverName, static_cast<SocketEvent>(eventId), std::move(msg), std::move(data));
}

void Network::EnqueueMessages(const std::string& /*serverName*/, const GameHost::MessageBacklog& backlog,
                              std::vector<std::vector<uint8_t>>& bodies) {
  Hub().OnMessages(backlog, GameHost::MessageBatch(bodies));
}

std::string Network::GetDisconnectMessage() { return Hub().GetDisconnectMessage(); }

// Zero until this hub's first open event; later opens of any server overwrite it.
int32_t Network::StartTime() { return Hub().StartTime(); }

std::string Network::GetEndPointAddress(const std::optional<asio::ip::tcp::endpoint>& endPoint) {
  return NetworkHub::EndPointAddress(endPoint);
}

std::string Network::GetServerAddress(const std::string& serverName) { return Hub().GetServerAddress(serverName); }

std::string Network::GetClientAddress(const std::string& serverName) { return Hub().GetClientAddress(serverName); }

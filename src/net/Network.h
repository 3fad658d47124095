#pragma once
// The scripts' door to the game servers: the static functions of the script class
// `Network`, each working on the host's NetworkHub (see there). The hub is created on
// first use, so that the scripts may connect from Main before Init, and ended by
// Shutdown; the next use after that starts a fresh one.
//
// The facade knows nothing of Lua: Init is handed the look-up of the two script
// functions (NetworkScriptLookup for a Lua state). Game thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/NetworkHub.h"

class Network {
 public:
  static constexpr int MAX_MSG_CAPACITY = GameHost::NetworkHub::kMaxDisconnectRecords;
  using EventCall = GameHost::NetworkHub::EventCall;
  using ScriptFunctions = GameHost::NetworkHub::ScriptFunctions;
  using ScriptLookup = GameHost::NetworkHub::ScriptLookup;

  // Without a look-up the events reach no script.
  static void Init(ScriptLookup lookup = {});
  // Shuts the hub down and lets go of it.
  static void Shutdown();

  static void Connect(const std::string& ip, int32_t port, const std::string& serverName);
  static void Disconnect(const std::string& serverName);
  static void Send(const std::string& serverName, std::span<const uint8_t> bytes);
  static std::string Dump();
  static void EnqueueEvent(const std::string& serverName, const std::shared_ptr<GameHost::SocketClient>& socket,
                           int32_t eventId, std::optional<std::string> msg, std::vector<uint8_t> data);
  static void EnqueueMessages(const std::string& serverName, const GameHost::MessageBacklog& backlog,
                              std::vector<std::vector<uint8_t>>& bodies);
  static std::string GetServerAddress(const std::string& serverName);
  static std::string GetClientAddress(const std::string& serverName);
  static std::string GetDisconnectMessage();

  // Host side helpers.
  static GameHost::NetworkHub& Hub();
  static std::shared_ptr<GameHost::SocketClient> Find(const std::string& serverName);
  static int32_t StartTime();
  static std::string GetEndPointAddress(const std::optional<asio::ip::tcp::endpoint>& endPoint);
};

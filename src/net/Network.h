#pragma once
// The scripts' door to the game servers: one SocketClient per server name, and the
// clients' events (raised on socket threads) turned into calls of the two script
// functions on the game thread, through GameThreadQueue, in posting order.
//
// The facade knows nothing of Lua: the script side plugs in through SetScriptLookup,
// which Init calls to obtain the two functions. Events raised before the first Init
// (the scripts may connect from Main) are kept and delivered, in order, once Init
// has run.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <asio.hpp>

#include "net/SocketClient.h"

class Network {
 public:
  static constexpr int MAX_MSG_CAPACITY = 10;

  // Arguments of a call of the event function: (server name, kind) for "open",
  // (server name, kind, reason) for "close" and "error"; an error's reason is absent.
  struct EventCall {
    std::string serverName;
    std::string kind;
    bool hasReason = false;
    std::optional<std::string> reason;
  };
  // The two script functions; an empty one means the script does not define it.
  struct ScriptFunctions {
    std::function<void(const EventCall&)> event;                 // "NetworkMgr.EID_NETWORK_EVENT"
    std::function<void(const std::vector<uint8_t>&)> message;    // "NetworkMgr.EID_NETWORK_MESSAGE"
  };
  using ScriptLookup = std::function<ScriptFunctions()>;

  // Installed by the script binding (or a test); Init calls it on the game thread.
  static void SetScriptLookup(ScriptLookup lookup);

  static void Init();
  static void Shutdown();

  static void Connect(const std::string& ip, int32_t port, const std::string& serverName);
  static void Disconnect(const std::string& serverName);
  static void Send(const std::string& serverName, std::span<const uint8_t> bytes);
  static std::string Dump();
  static void EnqueueEvent(const std::string& serverName, const std::shared_ptr<GameHost::SocketClient>& socket,
                           int32_t event_id, std::optional<std::string> msg, std::vector<uint8_t> data);
  using Backlog = GameHost::MessageBacklog;
  // The messages completed by one read, in stream order: each is its own Message
  // event, posted together and counted in `backlog` until it is delivered.
  static void EnqueueMessages(const std::string& serverName, const Backlog& backlog,
                              std::vector<std::vector<uint8_t>>& bodies);
  static std::string GetServerAddress(const std::string& serverName);
  static std::string GetClientAddress(const std::string& serverName);
  static std::string GetDisconnectMessage();

  // Host side helpers.
  static std::shared_ptr<GameHost::SocketClient> Find(const std::string& serverName);
  static int32_t StartTime();
  static std::string GetEndPointAddress(const std::optional<asio::ip::tcp::endpoint>& endPoint);
  // Shutdown, then the start time and the history as at process start (tests).
  static void ResetForTests();

 private:
  static void OnConnectOpen(const std::string& serverName);
  static void OnConnectClose(const std::string& serverName, const std::string& reason);
  static void OnError(const std::string& serverName, const std::optional<std::string>& reason);
  static void OnMessageArrived(std::vector<uint8_t> data);
  static std::function<void()> MessageAction(std::vector<uint8_t> data, Backlog backlog = nullptr);
  static std::string MakeDisconnectRecord(GameHost::SocketEvent kind, const std::optional<std::string>& reason);
  static void AppendRecordLocked(std::string record);
  // `messageBytes` is the body size of a message, none for an open, error or close.
  static void PostLocked(std::function<void()> action, std::optional<std::string> record,
                         std::optional<size_t> messageBytes);
};

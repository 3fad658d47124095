#pragma once
// The server connections of one running host: one SocketClient per server name, the
// two script functions their events go to, and the events themselves, raised on the
// socket threads and turned into calls of those functions on the game thread, through
// GameThreadQueue, in posting order. Events raised before Init (the scripts may
// connect from Main) are kept, within a budget, and delivered in order by Init.
//
// Created on first use by the Network facade and ended by Network::Shutdown; tests
// get a fresh one after each Shutdown.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <asio.hpp>

#include "core/GameThreadQueue.h"
#include "net/SocketClient.h"

namespace GameHost {

class NetworkHub : public std::enable_shared_from_this<NetworkHub> {
 public:
  static constexpr int kMaxDisconnectRecords = 10;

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
    std::function<void(const EventCall&)> event;               // "NetworkMgr.EID_NETWORK_EVENT"
    std::function<void(std::span<const uint8_t>)> message;    // "NetworkMgr.EID_NETWORK_MESSAGE"
  };
  using ScriptLookup = std::function<ScriptFunctions()>;

  // Calls `lookup` (on the game thread) for the two functions; without one the events
  // reach no script.
  void Init(const ScriptLookup& lookup);
  // Disconnects every client and stops the network workers; events still raised reach
  // no script.
  void Shutdown();

  void Connect(const std::string& ip, int32_t port, const std::string& serverName);
  void Disconnect(const std::string& serverName);
  void Send(const std::string& serverName, std::span<const uint8_t> bytes);
  std::string Dump() const;
  std::shared_ptr<SocketClient> Find(const std::string& serverName) const;

  // One open, error, close or message event of the client of `serverName`.
  void OnEvent(const std::string& serverName, SocketEvent kind, std::optional<std::string> reason,
               std::vector<uint8_t> data);
  // The messages completed by one read, in stream order: each is its own Message
  // event, posted together and counted in `backlog` until the last is delivered.
  void OnMessages(const MessageBacklog& backlog, MessageBatch&& messages);
  // Where a client of this hub raises its events; they reach no hub once this one is gone.
  SocketClient::EventSink EventSinkFor(const std::string& serverName);

  std::string GetDisconnectMessage() const;
  int32_t StartTime() const;
  std::string GetServerAddress(const std::string& serverName) const;
  std::string GetClientAddress(const std::string& serverName) const;
  // "address:port", empty for none.
  static std::string EndPointAddress(const std::optional<asio::ip::tcp::endpoint>& endPoint);

 private:
  enum class Phase { BeforeInit, Running, ShuttingDown };
  struct PendingEvent {
    GameThreadQueue::Task action;
    std::optional<std::string> record;
  };
  using SocketMap = std::vector<std::pair<std::string, std::shared_ptr<SocketClient>>>;
  struct PostedBatch;
  struct MessageDelivery;

  SocketMap::const_iterator FindEntry(const std::string& serverName) const;
  // Posts a call of the event function (the functions are looked up when it runs).
  void PostStateEventLocked(const std::string& serverName, const char* kind, bool hasReason,
                            std::optional<std::string> reason, std::optional<std::string> record);
  // Posts one delivery per message; before Init they wait in `pending_` instead (not
  // counted in `backlog`).
  void PostMessagesLocked(MessageBatch&& messages, const MessageBacklog& backlog);
  std::string MakeDisconnectRecord(SocketEvent kind, const std::optional<std::string>& reason) const;
  void AppendRecordLocked(std::string record);
  // `messageBytes` is the body size of a message, none for an open, error or close.
  void PostLocked(GameThreadQueue::Task action, std::optional<std::string> record, std::optional<size_t> messageBytes);

  // Game thread only.
  SocketMap socketMap_;  // in insertion order
  ScriptFunctions functions_;

  // Shared with the socket threads, all under lock_.
  mutable std::mutex lock_;
  Phase phase_ = Phase::BeforeInit;
  int32_t startTime_ = 0;
  std::vector<std::string> disconnectRecords_;
  std::vector<PendingEvent> pending_;
  size_t pendingBytes_ = 0;
  bool pendingOverflow_ = false;  // something was dropped: every later message goes too
};

}  // namespace GameHost

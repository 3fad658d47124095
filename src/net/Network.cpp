#include "net/Network.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "core/GameThreadQueue.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/base/Settings.h"
#include "net/NetWorkers.h"
#include "util/TimeUtil.h"

using GameHost::SocketClient;
using GameHost::SocketEvent;

namespace {

// Game thread only.
std::vector<std::pair<std::string, std::shared_ptr<SocketClient>>> g_socketMap;  // in insertion order
Network::ScriptFunctions g_functions;
Network::ScriptLookup g_lookup;

// Shared with the socket threads, all under g_lock.
enum class Phase { BeforeInit, Running, ShuttingDown };
struct PendingEvent {
  std::function<void()> action;
  std::optional<std::string> record;
};
std::mutex g_lock;
Phase g_phase = Phase::BeforeInit;
int32_t g_startTime = 0;
std::vector<std::string> g_discMsgList;
std::vector<PendingEvent> g_pending;
size_t g_pendingBytes = 0;
bool g_pendingOverflow = false;  // something was dropped: every later message goes too

constexpr size_t kPendingEventOverhead = 64;  // rough cost of one kept event besides its body
// Room beyond the budget for open, error and close events, so that the end of a
// connection still reaches the scripts after its messages filled the budget.
constexpr size_t kPendingStateReserve = 1024 * kPendingEventOverhead;

int32_t ServerTimeNow() { return GameHost::TimeUtil::GetServerTime(); }

// Runs on the socket workers too. The clock offsets are script-writable: a time outside
// the calendar is written as its number instead of ending the worker with an exception.
std::string ServerTimeDesc(int32_t time) {
  try {
    return GameHost::TimeUtil::GetServerTimeDesc(time, "yyMMdd HH:mm:ss");
  } catch (const std::out_of_range&) {
    return std::to_string(time);
  }
}

std::vector<std::pair<std::string, std::shared_ptr<SocketClient>>>::iterator FindEntry(const std::string& name) {
  for (auto it = g_socketMap.begin(); it != g_socketMap.end(); ++it)
    if (it->first == name) return it;
  return g_socketMap.end();
}

}  // namespace

void Network::SetScriptLookup(ScriptLookup lookup) { g_lookup = std::move(lookup); }

void Network::Init() {
  g_functions = g_lookup ? g_lookup() : ScriptFunctions{};
  std::lock_guard guard(g_lock);
  g_discMsgList.clear();
  // Events that arrived before Init go out first, in the order they were raised.
  for (auto& p : g_pending) {
    if (p.record) AppendRecordLocked(std::move(*p.record));
    GameHost::GameThreadQueue::Dispatch(std::move(p.action));
  }
  g_pending.clear();
  g_pendingBytes = 0;
  g_pendingOverflow = false;
  g_phase = Phase::Running;
}

void Network::Shutdown() {
  {
    std::lock_guard guard(g_lock);
    g_phase = Phase::ShuttingDown;
  }
  std::vector<std::string> names;
  for (const auto& entry : g_socketMap) names.push_back(entry.first);
  for (const auto& name : names) Disconnect(name);
  // Every socket is closed now; the workers finish the last completions (whose
  // events reach no script) and stop.
  GameHost::NetWorkers::Shutdown();
  g_functions.event = nullptr;
  g_functions.message = nullptr;
  std::lock_guard guard(g_lock);
  g_pending.clear();
  g_pendingBytes = 0;
  g_pendingOverflow = false;
  g_phase = Phase::BeforeInit;
}

void Network::ResetForTests() {
  Shutdown();
  std::lock_guard guard(g_lock);
  g_startTime = 0;
  g_discMsgList.clear();
}

void Network::Connect(const std::string& ip, int32_t port, const std::string& serverName) {
  if (FindEntry(serverName) != g_socketMap.end()) {
    Disconnect(serverName);
    engine::Log::Warning(engine::Format("Socket({0}/{1}:{2}) already exist, auto close", serverName, ip, port));
  }
  auto client = std::make_shared<SocketClient>(serverName);
  g_socketMap.emplace_back(serverName, client);
  client->Init();
  client->ConnectServer(ip, port);
}

void Network::Disconnect(const std::string& serverName) {
  auto it = FindEntry(serverName);
  if (it == g_socketMap.end()) return;
  auto client = it->second;
  g_socketMap.erase(it);
  client->Disconnect();
}

void Network::Send(const std::string& serverName, std::span<const uint8_t> bytes) {
  auto client = Find(serverName);
  if (!client) {
    engine::Log::Warning(engine::Format("Socket({0}) was not exist when send message", serverName));
    return;
  }
  client->Send(bytes);
}

std::string Network::Dump() {
  std::string text;
  for (const auto& entry : g_socketMap) text += entry.second->Dump();
  return text;
}

std::shared_ptr<SocketClient> Network::Find(const std::string& serverName) {
  auto it = FindEntry(serverName);
  return it == g_socketMap.end() ? nullptr : it->second;
}

void Network::EnqueueEvent(const std::string& serverName, const std::shared_ptr<SocketClient>& /*socket*/,
                           int32_t event_id, std::optional<std::string> msg, std::vector<uint8_t> data) {
  switch (static_cast<SocketEvent>(event_id)) {
    case SocketEvent::Open: OnConnectOpen(serverName); break;
    case SocketEvent::Error: OnError(serverName, msg); break;
    case SocketEvent::Close: OnConnectClose(serverName, msg.value_or("")); break;
    case SocketEvent::Message: OnMessageArrived(std::move(data)); break;
    default: break;
  }
}

void Network::OnConnectOpen(const std::string& serverName) {
  std::lock_guard guard(g_lock);
  g_startTime = ServerTimeNow();
  PostLocked(
      [serverName] {
        if (g_functions.event) g_functions.event({serverName, "open", false, std::nullopt});
      },
      std::nullopt, std::nullopt);
}

void Network::OnConnectClose(const std::string& serverName, const std::string& reason) {
  std::lock_guard guard(g_lock);
  PostLocked(
      [serverName, reason] {
        if (g_functions.event) g_functions.event({serverName, "close", true, reason});
      },
      MakeDisconnectRecord(SocketEvent::Close, reason), std::nullopt);
}

void Network::OnError(const std::string& serverName, const std::optional<std::string>& reason) {
  std::lock_guard guard(g_lock);
  PostLocked(
      [serverName, reason] {
        if (g_functions.event) g_functions.event({serverName, "error", true, reason});
      },
      MakeDisconnectRecord(SocketEvent::Error, reason), std::nullopt);
}

namespace {

// The posted delivery of one received message.
struct MessageDelivery {
  std::vector<uint8_t> body;
  Network::Backlog backlog;
  size_t cost = 0;
  void operator()() const {
    if (backlog) backlog->fetch_sub(cost);  // off the queue: delivered, whatever the script does with it
    if (g_functions.message) g_functions.message(body);
  }
};

// A heap block as the allocator hands it out: a size word, rounded to 16 bytes, 32 at least.
constexpr size_t HeapBlock(size_t bytes) { return std::max<size_t>((bytes + sizeof(size_t) + 15) / 16 * 16, 32); }

// What a waiting message holds: its slot in the queue, the action's own heap block and
// the body's (an empty body has none).
size_t MessageCost(const std::vector<uint8_t>& body) {
  return sizeof(GameHost::GameThreadQueue::Task) + HeapBlock(sizeof(MessageDelivery)) +
         (body.capacity() > 0 ? HeapBlock(body.capacity()) : 0);
}

}  // namespace

std::function<void()> Network::MessageAction(std::vector<uint8_t> data, Backlog backlog) {
  const size_t cost = MessageCost(data);
  if (backlog) backlog->fetch_add(cost);
  return MessageDelivery{std::move(data), std::move(backlog), cost};
}

void Network::OnMessageArrived(std::vector<uint8_t> data) {
  const size_t bytes = data.size();
  std::lock_guard guard(g_lock);
  PostLocked(MessageAction(std::move(data)), std::nullopt, bytes);
}

void Network::EnqueueMessages(const std::string& /*serverName*/, const Backlog& backlog,
                              std::vector<std::vector<uint8_t>>& bodies) {
  std::lock_guard guard(g_lock);
  if (g_phase == Phase::BeforeInit) {
    for (auto& body : bodies) {
      const size_t bytes = body.size();
      PostLocked(MessageAction(std::move(body)), std::nullopt, bytes);
    }
    return;
  }
  std::vector<GameHost::GameThreadQueue::Task> actions;
  actions.reserve(bodies.size());
  for (auto& body : bodies) actions.push_back(MessageAction(std::move(body), backlog));
  GameHost::GameThreadQueue::DispatchAll(actions);
}

void Network::PostLocked(std::function<void()> action, std::optional<std::string> record,
                         std::optional<size_t> messageBytes) {
  if (g_phase != Phase::BeforeInit) {
    if (record) AppendRecordLocked(std::move(*record));
    GameHost::GameThreadQueue::Dispatch(std::move(action));
    return;
  }
  // Kept for Init within a budget. Once a message has been dropped, so is every later
  // one, so that the scripts never see a stream with a hole in it.
  const auto limit = static_cast<size_t>(engine::Settings::GetInt("netPendingEventBytes"));
  const size_t cost = messageBytes.value_or(0) + kPendingEventOverhead;
  const bool fits = messageBytes ? !g_pendingOverflow && g_pendingBytes + cost <= limit
                                 : g_pendingBytes + cost <= limit + kPendingStateReserve;
  if (!fits) {
    if (!g_pendingOverflow)
      engine::Log::Warning(engine::Format(
          "network events before Network.Init exceed {0} bytes; later messages are dropped until Init", limit));
    g_pendingOverflow = true;
    return;
  }
  g_pendingBytes += cost;
  g_pending.push_back({std::move(action), std::move(record)});
}

std::string Network::MakeDisconnectRecord(SocketEvent kind, const std::optional<std::string>& reason) {
  return engine::Format("LoginTime:{0}; LogoutTime:{1}; Type:{2}; Reason:{3}", ServerTimeDesc(g_startTime),
                        ServerTimeDesc(ServerTimeNow()), kind == SocketEvent::Error ? "Error" : "Close",
                        reason.value_or(""));
}

void Network::AppendRecordLocked(std::string record) {
  g_discMsgList.push_back(std::move(record));
  if (g_discMsgList.size() > static_cast<size_t>(MAX_MSG_CAPACITY)) g_discMsgList.erase(g_discMsgList.begin());
}

std::string Network::GetDisconnectMessage() {
  std::lock_guard guard(g_lock);
  std::string text;
  for (size_t i = 0; i < g_discMsgList.size(); ++i)
    text += engine::Format("index:{0}, {1}\n", i + 1, g_discMsgList[i]);
  return text;
}

int32_t Network::StartTime() {
  std::lock_guard guard(g_lock);
  return g_startTime;
}

std::string Network::GetEndPointAddress(const std::optional<asio::ip::tcp::endpoint>& endPoint) {
  if (!endPoint) return "";
  return engine::Format("{0}:{1}", endPoint->address().to_string(), endPoint->port());
}

std::string Network::GetServerAddress(const std::string& serverName) {
  auto client = Find(serverName);
  return client ? GetEndPointAddress(client->RemoteEndpoint()) : "";
}

std::string Network::GetClientAddress(const std::string& serverName) {
  auto client = Find(serverName);
  return client ? GetEndPointAddress(client->LocalEndpoint()) : "";
}

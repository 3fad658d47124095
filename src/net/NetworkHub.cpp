#include "net/NetworkHub.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "core/GameThreadQueue.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/base/Settings.h"
#include "net/NetWorkers.h"
#include "util/TimeUtil.h"

namespace GameHost {

namespace {

constexpr size_t kPendingEventOverhead = 64;  // rough cost of one kept event besides its body
// Room beyond the budget for open, error and close events, so that the end of a
// connection still reaches the scripts after its messages filled the budget.
constexpr size_t kPendingStateReserve = 1024 * kPendingEventOverhead;

int32_t ServerTimeNow() { return TimeUtil::GetServerTime(); }

// Runs on the socket workers too. The clock offsets are script-writable: a time outside
// the calendar is written as its number instead of ending the worker with an exception.
std::string ServerTimeDesc(int32_t time) {
  try {
    return TimeUtil::GetServerTimeDesc(time, "yyMMdd HH:mm:ss");
  } catch (const std::out_of_range&) {
    return std::to_string(time);
  }
}

}  // namespace

// A batch of received messages on its way to the game thread. Each message's delivery
// refers to it; the last delivery to go (run or dropped) releases it and takes its cost
// off the backlog.
struct NetworkHub::PostedBatch {
  MessageBatch messages;
  std::weak_ptr<NetworkHub> hub;
  MessageBacklog backlog;
  size_t cost = 0;
  std::atomic<size_t> left{0};  // deliveries not yet destroyed
};

// The posted delivery of one received message; it reaches no script once the hub is gone.
struct NetworkHub::MessageDelivery {
  PostedBatch* batch;
  size_t index;
  MessageDelivery(PostedBatch* b, size_t i) : batch(b), index(i) {}
  MessageDelivery(MessageDelivery&& other) noexcept : batch(std::exchange(other.batch, nullptr)), index(other.index) {}
  MessageDelivery& operator=(MessageDelivery&&) = delete;
  ~MessageDelivery() {
    if (!batch || batch->left.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (batch->backlog) batch->backlog->fetch_sub(batch->cost);
    delete batch;
  }
  void operator()() const {
    auto owner = batch->hub.lock();
    if (owner && owner->functions_.message) owner->functions_.message(batch->messages.Body(index));
  }
  // What waiting messages hold: a slot each in the queue (the delivery is kept in
  // place) and the batch's heap blocks.
  static size_t Cost(const MessageBatch& messages) {
    static_assert(sizeof(MessageDelivery) <= GameThreadQueue::Task::kInline);
    return messages.Count() * sizeof(GameThreadQueue::Task) + HeapBlock(sizeof(PostedBatch)) + messages.HeapBytes();
  }
};

void NetworkHub::Init(const ScriptLookup& lookup) {
  functions_ = lookup ? lookup() : ScriptFunctions{};
  std::lock_guard guard(lock_);
  disconnectRecords_.clear();
  // Events that arrived before Init go out first, in the order they were raised.
  for (auto& p : pending_) {
    if (p.record) AppendRecordLocked(std::move(*p.record));
    GameThreadQueue::Dispatch(std::move(p.action));
  }
  pending_.clear();
  pendingBytes_ = 0;
  pendingOverflow_ = false;
  phase_ = Phase::Running;
}

void NetworkHub::Shutdown() {
  {
    std::lock_guard guard(lock_);
    phase_ = Phase::ShuttingDown;
  }
  std::vector<std::string> names;
  for (const auto& entry : socketMap_) names.push_back(entry.first);
  for (const auto& name : names) Disconnect(name);
  // Every socket is closed now; the workers finish the last completions (whose
  // events reach no script) and stop.
  NetWorkers::Shutdown();
  functions_ = {};
  std::lock_guard guard(lock_);
  pending_.clear();
  pendingBytes_ = 0;
  pendingOverflow_ = false;
  phase_ = Phase::BeforeInit;
}

NetworkHub::SocketMap::const_iterator NetworkHub::FindEntry(const std::string& serverName) const {
  return std::find_if(socketMap_.begin(), socketMap_.end(), [&](const auto& entry) { return entry.first == serverName; });
}

SocketClient::EventSink NetworkHub::EventSinkFor(const std::string& serverName) {
  std::weak_ptr<NetworkHub> hub = weak_from_this();
  SocketClient::EventSink sink;
  sink.onEvent = [hub, serverName](SocketEvent kind, std::optional<std::string> reason) {
    if (auto owner = hub.lock()) owner->OnEvent(serverName, kind, std::move(reason), {});
  };
  sink.onMessages = [hub](const MessageBacklog& backlog, MessageBatch&& messages) {
    if (auto owner = hub.lock()) owner->OnMessages(backlog, std::move(messages));
  };
  return sink;
}

void NetworkHub::Connect(const std::string& ip, int32_t port, const std::string& serverName) {
  if (FindEntry(serverName) != socketMap_.end()) {
    Disconnect(serverName);
    engine::Log::Warning(engine::Format("Socket({0}/{1}:{2}) already exist, auto close", serverName, ip, port));
  }
  auto client = std::make_shared<SocketClient>(serverName, EventSinkFor(serverName));
  socketMap_.emplace_back(serverName, client);
  client->Init();
  client->ConnectServer(ip, port);
}

void NetworkHub::Disconnect(const std::string& serverName) {
  auto it = FindEntry(serverName);
  if (it == socketMap_.end()) return;
  auto client = it->second;
  socketMap_.erase(it);
  client->Disconnect();
}

void NetworkHub::Send(const std::string& serverName, std::span<const uint8_t> bytes) {
  auto client = Find(serverName);
  if (!client) {
    engine::Log::Warning(engine::Format("Socket({0}) was not exist when send message", serverName));
    return;
  }
  client->Send(bytes);
}

std::string NetworkHub::Dump() const {
  std::string text;
  for (const auto& entry : socketMap_) text += entry.second->Dump();
  return text;
}

std::shared_ptr<SocketClient> NetworkHub::Find(const std::string& serverName) const {
  auto it = FindEntry(serverName);
  return it == socketMap_.end() ? nullptr : it->second;
}

void NetworkHub::OnEvent(const std::string& serverName, SocketEvent kind, std::optional<std::string> reason,
                         std::vector<uint8_t> data) {
  std::lock_guard guard(lock_);
  switch (kind) {
    case SocketEvent::Open:
      startTime_ = ServerTimeNow();
      PostStateEventLocked(serverName, "open", false, std::nullopt, std::nullopt);
      break;
    case SocketEvent::Error:
      PostStateEventLocked(serverName, "error", true, reason, MakeDisconnectRecord(kind, reason));
      break;
    case SocketEvent::Close: {
      std::string text = reason.value_or("");
      PostStateEventLocked(serverName, "close", true, text, MakeDisconnectRecord(kind, text));
      break;
    }
    case SocketEvent::Message: {
      MessageBatch one;
      one.Add(data);
      PostMessagesLocked(std::move(one), nullptr);
      break;
    }
    default: break;
  }
}

void NetworkHub::PostStateEventLocked(const std::string& serverName, const char* kind, bool hasReason,
                                      std::optional<std::string> reason, std::optional<std::string> record) {
  PostLocked(
      [hub = weak_from_this(), call = EventCall{serverName, kind, hasReason, std::move(reason)}] {
        auto owner = hub.lock();
        if (owner && owner->functions_.event) owner->functions_.event(call);
      },
      std::move(record), std::nullopt);
}

void NetworkHub::PostMessagesLocked(MessageBatch&& messages, const MessageBacklog& backlog) {
  if (messages.Empty()) return;
  const bool beforeInit = phase_ == Phase::BeforeInit;
  auto owned = std::make_unique<PostedBatch>();
  owned->messages = std::move(messages);
  owned->hub = weak_from_this();
  if (!beforeInit) owned->backlog = backlog;
  owned->cost = MessageDelivery::Cost(owned->messages);
  const size_t n = owned->messages.Count();
  std::vector<GameThreadQueue::Task> actions;
  actions.reserve(n);
  // From here nothing throws until every delivery exists: they own the batch together.
  PostedBatch* batch = owned.release();
  batch->left.store(n, std::memory_order_relaxed);
  if (batch->backlog) batch->backlog->fetch_add(batch->cost);
  for (size_t i = 0; i < n; ++i) actions.emplace_back(MessageDelivery(batch, i));
  if (!beforeInit) {
    GameThreadQueue::DispatchAll(actions);
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    const size_t bytes = batch->messages.Body(i).size();  // read while this delivery still holds the batch
    PostLocked(std::move(actions[i]), std::nullopt, bytes);
  }
}

void NetworkHub::OnMessages(const MessageBacklog& backlog, MessageBatch&& messages) {
  std::lock_guard guard(lock_);
  PostMessagesLocked(std::move(messages), backlog);
}

void NetworkHub::PostLocked(GameThreadQueue::Task action, std::optional<std::string> record,
                            std::optional<size_t> messageBytes) {
  if (phase_ != Phase::BeforeInit) {
    if (record) AppendRecordLocked(std::move(*record));
    GameThreadQueue::Dispatch(std::move(action));
    return;
  }
  // Kept for Init within a budget. Once a message has been dropped, so is every later
  // one, so that the scripts never see a stream with a hole in it.
  const auto limit = static_cast<size_t>(engine::Settings::GetInt("netPendingEventBytes"));
  const size_t cost = messageBytes.value_or(0) + kPendingEventOverhead;
  const bool fits = messageBytes ? !pendingOverflow_ && pendingBytes_ + cost <= limit
                                 : pendingBytes_ + cost <= limit + kPendingStateReserve;
  if (!fits) {
    if (!pendingOverflow_)
      engine::Log::Warning(engine::Format(
          "network events before Network.Init exceed {0} bytes; later messages are dropped until Init", limit));
    pendingOverflow_ = true;
    return;
  }
  pendingBytes_ += cost;
  pending_.push_back({std::move(action), std::move(record)});
}

std::string NetworkHub::MakeDisconnectRecord(SocketEvent kind, const std::optional<std::string>& reason) const {
  return engine::Format("LoginTime:{0}; LogoutTime:{1}; Type:{2}; Reason:{3}", ServerTimeDesc(startTime_),
                        ServerTimeDesc(ServerTimeNow()), kind == SocketEvent::Error ? "Error" : "Close",
                        reason.value_or(""));
}

void NetworkHub::AppendRecordLocked(std::string record) {
  disconnectRecords_.push_back(std::move(record));
  if (disconnectRecords_.size() > static_cast<size_t>(kMaxDisconnectRecords))
    disconnectRecords_.erase(disconnectRecords_.begin());
}

std::string NetworkHub::GetDisconnectMessage() const {
  std::lock_guard guard(lock_);
  std::string text;
  for (size_t i = 0; i < disconnectRecords_.size(); ++i)
    text += engine::Format("index:{0}, {1}\n", i + 1, disconnectRecords_[i]);
  return text;
}

int32_t NetworkHub::StartTime() const {
  std::lock_guard guard(lock_);
  return startTime_;
}

std::string NetworkHub::EndPointAddress(const std::optional<asio::ip::tcp::endpoint>& endPoint) {
  if (!endPoint) return "";
  return engine::Format("{0}:{1}", endPoint->address().to_string(), endPoint->port());
}

std::string NetworkHub::GetServerAddress(const std::string& serverName) const {
  auto client = Find(serverName);
  return client ? EndPointAddress(client->RemoteEndpoint()) : "";
}

std::string NetworkHub::GetClientAddress(const std::string& serverName) const {
  auto client = Find(serverName);
  return client ? EndPointAddress(client->LocalEndpoint()) : "";
}

}  // namespace GameHost

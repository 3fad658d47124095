#pragma once
// One TCP connection to a game server, named by the scripts. Connects
// asynchronously, keeps one read outstanding, cuts the bytes into frames and
// reports open, failure, close and every message to the event sink its owner hands
// it. All completions run on the NetWorkers threads; the game thread connects, sends
// and closes. A client is used for one connection only.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio.hpp>

#include "net/FrameAssembler.h"
#include "net/MessageBatch.h"
#include "net/NetBuffer.h"

namespace GameHost {

// Bytes (with a per-message overhead) of one connection's received messages that are
// posted to the game thread and not yet delivered.
using MessageBacklog = std::shared_ptr<std::atomic<size_t>>;

enum class SocketEvent : int32_t { Open = 1, Error = 2, Close = 3, Message = 4 };

// The kind of a loss of the connection that nobody asked for.
enum class DisType : int32_t { Exception = 0, Disconnect = 1 };

namespace ESocketError {
constexpr int32_t NORMAL = 0;
constexpr int32_t ERROR_1 = -1;
constexpr int32_t ERROR_2 = -2;
constexpr int32_t ERROR_3 = -3;
constexpr int32_t ERROR_4 = -4;
constexpr int32_t ERROR_5 = -5;
}  // namespace ESocketError

class SocketClient : public std::enable_shared_from_this<SocketClient> {
 public:
  using State = FrameAssembler::State;
  static constexpr int MAX_READ = 65536;
  static constexpr int kTimeoutMs = 5000;  // send and receive time-outs of the socket
  // Default of the setting "netMaxUndeliveredBytes": received messages waiting for the
  // game thread beyond this close the connection (a server outrunning the scripts).
  static constexpr int64_t kDefaultMaxUndelivered = int64_t{64} << 20;
  // Default of the setting "netMaxSendQueueBytes": frames waiting to go out (a server
  // that stopped reading) beyond this close the connection.
  static constexpr int64_t kDefaultMaxSendQueue = int64_t{16} << 20;
  // Default of the setting "netConnectTimeoutMs": the name look-up and the connect
  // together; past it the connect fails with the error event.
  static constexpr int64_t kDefaultConnectTimeoutMs = 10000;

  // Where the client's events go, called on whichever thread raises them (a worker, or
  // the game thread for a close or a failed connect), one at a time per client.
  struct EventSink {
    // Open, error and close; the reason of a close is "code/text", an error has none.
    std::function<void(SocketEvent kind, std::optional<std::string> reason)> onEvent;
    // The messages completed by one read, in stream order; they are counted in
    // `backlog` until the game thread has delivered them.
    std::function<void(const MessageBacklog& backlog, MessageBatch&& messages)> onMessages;
  };

  SocketClient(std::string serverName, EventSink events);
  ~SocketClient();
  SocketClient(const SocketClient&) = delete;
  SocketClient& operator=(const SocketClient&) = delete;

  void Init();
  void ConnectServer(const std::string& host, int32_t port);
  void Send(std::span<const uint8_t> b);
  void Close(int32_t code, const std::string& reason);
  void Destory();  // spelt so on purpose: the published name of the full teardown
  // The scripts let go of the client (disconnected or replaced it). An open one closes
  // with 1000/disconnect; one that is not open (still connecting, failed or lost)
  // closes its socket without an event. Either way it raises nothing afterwards: its
  // late events (the close of its aborted read, ...) must not pass for those of the
  // name's next client.
  void Disconnect();

  bool IsOpen() const { return connected_; }
  std::string Host() const;
  int32_t Port() const;
  const std::string& ServerName() const { return serverName_; }
  State GetState() const;
  bool HasSocket() const;
  // The read buffer and the reassembly stream exist only while the connection reads.
  bool HoldsReceiveBuffers() const;

  // The end points of the socket, none when there is no socket or it is not connected.
  std::optional<asio::ip::tcp::endpoint> RemoteEndpoint() const;
  std::optional<asio::ip::tcp::endpoint> LocalEndpoint() const;

  std::string ToString() const;
  std::string Dump() const;

  // Writes "===> LOG NET:" and the text as one line to standard output.
  static void LOG(std::string_view text);

  // The first IPv4 address in list order, none when the list holds none.
  static std::optional<asio::ip::address_v4> FirstIPv4(const std::vector<asio::ip::address>& list);

 private:
  using Frame = std::shared_ptr<const std::vector<uint8_t>>;

  using Deadline = std::chrono::steady_clock::time_point;
  std::vector<asio::ip::address> Resolve(const std::string& host, Deadline deadline);
  void OnConnect(const std::error_code& ec);
  void OnConnectTimeout(const std::error_code& ec);
  void ReleaseReceiveBuffers();
  void ReleaseSocketLocked();
  void Shut(int32_t code, const std::string& reason, bool retire);
  void RetireLocked();
  void OnRead(const std::error_code& ec, size_t n);
  void OnWrite(const std::error_code& ec);
  void OnDisconnected(DisType dis, const std::string& msg);
  void OnReceive(const uint8_t* bytes, size_t length);
  void WriteRawMessage(Frame payload);
  void StartReadLocked();
  void StartWriteLocked();
  std::string ToStringLocked() const;
  void RaiseEvent(SocketEvent kind, std::optional<std::string> reason);
  void RaiseMessages(MessageBatch& messages);

  const std::string serverName_;
  const EventSink events_;
  const uint64_t identity_;
  std::unique_ptr<uint8_t[]> byteBuffer_;
  std::unique_ptr<FrameAssembler> assembler_;
  // Received messages not yet delivered on the game thread.
  const MessageBacklog undelivered_ = std::make_shared<std::atomic<size_t>>(0);
  // Storage of delivered batches, for the next reads.
  const std::shared_ptr<MessageBatchPool> batchPool_ = std::make_shared<MessageBatchPool>();
  size_t maxUndelivered_ = kDefaultMaxUndelivered;
  size_t maxSendQueue_ = kDefaultMaxSendQueue;
  std::chrono::milliseconds connectTimeout_{kDefaultConnectTimeoutMs};
  std::unique_ptr<NetBuffer> writerNetBuffer_;
  std::string host_;  // the target of the last ConnectServer; guarded by lock_
  int32_t port_ = 0;
  std::atomic<bool> connected_{false};

  // Guards the reassembly (the assembler and its state) and the read buffer's
  // allocation: a worker reassembles under it while the game thread may close.
  mutable std::mutex receiveLock_;
  // The lock of the connection's stream: guards the socket, the write queue and the
  // target (host_, port_).
  mutable std::mutex lock_;
  std::unique_ptr<asio::ip::tcp::socket> client_;
  bool tcpConnected_ = false;  // the socket reports itself connected
  bool abandoned_ = false;
  bool timedOut_ = false;  // the connect time-out closed the socket
  std::unique_ptr<asio::steady_timer> connectTimer_;
  // Frames wait here while an earlier one is on the wire, so each goes out whole
  // and in the order of the sends.
  std::deque<Frame> writeQueue_;
  size_t queuedBytes_ = 0;    // in writeQueue_
  size_t inFlightBytes_ = 0;  // the frame on the wire
  bool writing_ = false;

  // Taken around every raising of events and by Retire, innermost of all locks.
  std::mutex eventLock_;
  bool retired_ = false;
};

}  // namespace GameHost

#include "net/SocketClient.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <future>
#include <stdexcept>
#include <system_error>

#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/base/Settings.h"
#include "net/NetWorkers.h"

namespace GameHost {

using asio::ip::tcp;

namespace {

std::atomic<uint64_t> g_nextIdentity{1};

const char* DisTypeName(DisType dis) { return dis == DisType::Disconnect ? "Disconnect" : "Exception"; }

// The connect time-out ran out during `stage`.
struct ConnectTimedOut : std::runtime_error {
  explicit ConnectTimedOut(const std::string& stage) : std::runtime_error(stage) {}
};

void SetTimeout(tcp::socket& s, int option, int ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  if (::setsockopt(s.native_handle(), SOL_SOCKET, option, &tv, sizeof tv) != 0)
    throw std::system_error(errno, std::system_category(), "setsockopt");
}

}  // namespace

SocketClient::SocketClient(std::string serverName, EventSink events)
    : serverName_(std::move(serverName)), events_(std::move(events)), identity_(g_nextIdentity++) {}

SocketClient::~SocketClient() {
  std::lock_guard guard(lock_);
  if (client_) {
    std::error_code ignored;
    client_->close(ignored);
  }
}

void SocketClient::Init() {
  const auto limit = engine::Settings::GetInt("netMaxReceiveLength");
  const auto undelivered = engine::Settings::GetInt("netMaxUndeliveredBytes");
  const auto sendQueue = engine::Settings::GetInt("netMaxSendQueueBytes");
  const auto timeout = engine::Settings::GetInt("netConnectTimeoutMs");
  std::lock_guard guard(receiveLock_);
  assembler_ = std::make_unique<FrameAssembler>(static_cast<uint64_t>(std::max<int64_t>(limit, 0)));
  maxUndelivered_ = static_cast<size_t>(std::max<int64_t>(undelivered, 0));
  maxSendQueue_ = static_cast<size_t>(std::max<int64_t>(sendQueue, 0));
  connectTimeout_ = std::chrono::milliseconds(std::max<int64_t>(timeout, 0));
  writerNetBuffer_ = std::make_unique<NetBuffer>();
}

void SocketClient::LOG(std::string_view text) {
  static std::mutex outputLock;
  std::string line = "===> LOG NET:";
  line.append(text);
  line.push_back('\n');
  std::lock_guard guard(outputLock);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

std::optional<asio::ip::address_v4> SocketClient::FirstIPv4(const std::vector<asio::ip::address>& list) {
  for (const auto& a : list)
    if (a.is_v4()) return a.to_v4();
  return std::nullopt;
}

std::vector<asio::ip::address> SocketClient::Resolve(const std::string& host, Deadline deadline) {
  std::error_code ec;
  auto literal = asio::ip::make_address(host, ec);
  if (!ec) return {literal};  // an address text resolves to itself, no look-up
  // The caller waits for the look-up, but no longer than the connect time-out: a look-up
  // left behind finishes on the resolver's own thread and its result is dropped.
  using Result = std::vector<asio::ip::address>;
  auto resolver = std::make_shared<tcp::resolver>(NetWorkers::Context());
  auto promise = std::make_shared<std::promise<Result>>();
  auto result = promise->get_future();
  resolver->async_resolve(host, "", [resolver, promise](const std::error_code& error, tcp::resolver::results_type found) {
    if (error) {
      promise->set_exception(std::make_exception_ptr(std::system_error(error)));
      return;
    }
    Result list;
    for (const auto& entry : found) list.push_back(entry.endpoint().address());
    promise->set_value(std::move(list));
  });
  if (result.wait_until(deadline) != std::future_status::ready) {
    resolver->cancel();
    throw ConnectTimedOut("the name look-up");
  }
  return result.get();  // throws when the name is unknown
}

void SocketClient::ConnectServer(const std::string& host, int32_t port) {
  LOG(engine::Format("Connect to server {0}:{1}", host, port));
  const Deadline deadline = std::chrono::steady_clock::now() + connectTimeout_;
  {
    // The workers read the target under the lock (a failed connect logs it).
    std::lock_guard guard(lock_);
    ReleaseSocketLocked();
    host_ = host;
    port_ = port;
  }
  try {
    auto list = Resolve(host, deadline);
    if (list.empty()) {
      engine::Log::Error(engine::Format("host ({0}) invalid", host));
      return;
    }
    // Only an IPv4 socket is made; a host without IPv4 addresses is tried as given.
    asio::ip::address target;
    if (auto v4 = FirstIPv4(list))
      target = *v4;
    else
      target = asio::ip::make_address(host);
    if (port < 0 || port > 65535) throw std::out_of_range(engine::Format("port {0} is out of range", port));

    std::lock_guard guard(lock_);
    client_ = std::make_unique<tcp::socket>(NetWorkers::Context());
    client_->open(tcp::v4());
    SetTimeout(*client_, SO_SNDTIMEO, kTimeoutMs);
    SetTimeout(*client_, SO_RCVTIMEO, kTimeoutMs);
    client_->set_option(tcp::no_delay(true));
    client_->async_connect(tcp::endpoint(target, static_cast<uint16_t>(port)),
                           [self = shared_from_this()](const std::error_code& ec) { self->OnConnect(ec); });
    connectTimer_ = std::make_unique<asio::steady_timer>(NetWorkers::Context(), deadline);
    connectTimer_->async_wait([self = shared_from_this()](const std::error_code& ec) { self->OnConnectTimeout(ec); });
  } catch (const ConnectTimedOut& e) {
    engine::Log::Error(engine::Format("[SERVER {0}] Connect {1}:{2} timed out after {3} ms in {4}", serverName_, host,
                                      port, connectTimeout_.count(), e.what()));
    RaiseEvent(SocketEvent::Error, std::nullopt);
  } catch (const std::exception& e) {
    Close(1000, "No reason");
    engine::Log::Error(e.what());
  }
}

void SocketClient::OnConnectTimeout(const std::error_code& ec) {
  std::lock_guard guard(lock_);
  if (ec || tcpConnected_ || abandoned_ || !client_) return;  // cancelled, or the connect has ended
  // Closing the socket ends the pending connect; OnConnect reports the failure.
  timedOut_ = true;
  std::error_code ignored;
  client_->close(ignored);
}

void SocketClient::ReleaseSocketLocked() {
  if (connectTimer_) connectTimer_->cancel();
  connectTimer_.reset();
  if (client_) {
    std::error_code ignored;
    client_->close(ignored);  // also when it never connected, so the descriptor is freed at once
    client_.reset();
  }
  tcpConnected_ = false;
}

void SocketClient::ReleaseReceiveBuffers() {
  std::lock_guard guard(receiveLock_);
  byteBuffer_.reset();
  if (assembler_) assembler_->Close();
}

SocketClient::State SocketClient::GetState() const {
  std::lock_guard guard(receiveLock_);
  return assembler_ ? assembler_->GetState() : State::WAIT_HEAD;
}

bool SocketClient::HoldsReceiveBuffers() const {
  std::lock_guard guard(receiveLock_);
  return byteBuffer_ != nullptr || (assembler_ && assembler_->Backlog() > 0);
}

void SocketClient::OnConnect(const std::error_code& ec) {
  std::unique_lock guard(lock_);
  if (abandoned_) return;
  if (connectTimer_) connectTimer_->cancel();
  if (!ec && client_ && client_->is_open()) {
    tcpConnected_ = true;
    {
      std::lock_guard receive(receiveLock_);
      byteBuffer_.reset(new uint8_t[MAX_READ]());
    }
    LOG("OnConnect, begin read");
    // Open, the first read and the connected flag go together under the lock, so a
    // disconnect on the game thread sees either a client that never opened or an
    // open one (see Abandon).
    RaiseEvent(SocketEvent::Open, std::nullopt);
    StartReadLocked();
    connected_ = true;
    return;
  }
  // A failed connect keeps nothing: the name's client stays, without a socket.
  ReleaseSocketLocked();
  const bool timedOut = timedOut_;
  const std::string host = host_;
  const int32_t port = port_;
  guard.unlock();
  engine::Log::Error(engine::Format("[SERVER {0}] Connect {1}:{2} failed", serverName_, host, port));
  if (timedOut)
    engine::Log::Error(engine::Format("[SERVER {0}] Connect {1}:{2} timed out after {3} ms", serverName_, host, port,
                                      connectTimeout_.count()));
  RaiseEvent(SocketEvent::Error, std::nullopt);
}

void SocketClient::StartReadLocked() {
  client_->async_read_some(asio::buffer(byteBuffer_.get(), MAX_READ),
                           [self = shared_from_this()](const std::error_code& ec, size_t n) { self->OnRead(ec, n); });
}

void SocketClient::OnRead(const std::error_code& ec, size_t n) {
  try {
    {
      std::lock_guard guard(lock_);
      if (ec && ec != asio::error::eof) throw std::system_error(ec);
    }
    if (ec == asio::error::eof || n < 1) {
      ReleaseReceiveBuffers();
      OnDisconnected(DisType::Disconnect, "bytesRead < 1");
      return;
    }
    OnReceive(byteBuffer_.get(), n);
    std::lock_guard guard(lock_);
    std::memset(byteBuffer_.get(), 0, MAX_READ);
    if (!client_) throw std::runtime_error("Cannot access a closed connection.");
    StartReadLocked();
  } catch (const std::exception& e) {
    ReleaseReceiveBuffers();  // no read follows
    OnDisconnected(DisType::Exception, std::string("Exception:") + e.what());
  }
}

void SocketClient::OnReceive(const uint8_t* bytes, size_t length) {
  std::lock_guard guard(receiveLock_);
  if (!assembler_) throw std::logic_error("the socket client was not initialised");
  // The chunk's messages are raised together; those completed before a failure of
  // the reassembly still go out, ahead of the close that the failure causes.
  MessageBatch messages(batchPool_);
  auto raise = [&] {
    if (!messages.Empty()) RaiseMessages(messages);
  };
  // The bytes of the frames a chunk completes: the first body (which may have begun in
  // earlier chunks) and at most the chunk after it.
  const FrameAssembler::FrameViewSink add = [&messages, length](std::span<const uint8_t> body) {
    if (messages.Empty()) messages.Reserve(body.size() + length);
    messages.Add(body);
  };
  try {
    assembler_->OnReceive(bytes, length, add);
  } catch (...) {
    raise();
    throw;
  }
  raise();
  // Reading on while the game thread falls ever further behind would hold an unbounded
  // amount of the server's messages in memory.
  const size_t waiting = undelivered_->load();
  if (waiting > maxUndelivered_)
    throw std::length_error(engine::Format(
        "{0} bytes of received messages wait for the game thread, over the limit of {1} bytes", waiting,
        maxUndelivered_));
}

void SocketClient::OnDisconnected(DisType dis, const std::string& msg) {
  connected_ = false;
  Close(0, msg);
  engine::Log::Warning(
      engine::Format("{0} closed by the server({1}), Distype={2}", ToString(), msg, DisTypeName(dis)));
}

void SocketClient::Send(std::span<const uint8_t> b) {
  if (!writerNetBuffer_) throw std::logic_error("the socket client was not initialised");
  writerNetBuffer_->WritePacket(b);
  WriteRawMessage(std::make_shared<const std::vector<uint8_t>>(writerNetBuffer_->ToBytes()));
}

void SocketClient::WriteRawMessage(Frame payload) {
  size_t waiting = 0;
  {
    std::lock_guard guard(lock_);
    if (!client_ || !tcpConnected_) {
      waiting = SIZE_MAX;
    } else if (payload->empty()) {
      return;  // a refused frame: nothing goes on the wire
    } else if (queuedBytes_ + inFlightBytes_ + payload->size() <= maxSendQueue_) {
      queuedBytes_ += payload->size();
      writeQueue_.push_back(std::move(payload));
      if (!writing_) StartWriteLocked();
      return;
    } else {
      waiting = queuedBytes_ + inFlightBytes_ + payload->size();
    }
  }
  if (waiting == SIZE_MAX) {
    engine::Log::Warning(engine::Format("Client {0} not connected", ToString()));
    return;
  }
  // A server that stopped reading would make the sends pile up without end.
  const std::string reason = engine::Format(
      "Exception:{0} bytes of sends wait for the server, over the limit of {1} bytes", waiting, maxSendQueue_);
  engine::Log::Error(engine::Format("{0} {1}", ToString(), reason));
  connected_ = false;
  Shut(0, reason, true);  // the one close event: the aborted read reports nothing more
}

void SocketClient::StartWriteLocked() {
  Frame frame = std::move(writeQueue_.front());
  writeQueue_.pop_front();
  queuedBytes_ -= frame->size();
  inFlightBytes_ = frame->size();
  writing_ = true;
  // The handler keeps the frame alive until the write has finished.
  asio::async_write(*client_, asio::buffer(*frame),
                    [self = shared_from_this(), frame](const std::error_code& ec, size_t) { self->OnWrite(ec); });
}

void SocketClient::OnWrite(const std::error_code& ec) {
  {
    std::lock_guard guard(lock_);
    inFlightBytes_ = 0;
    if (ec) {
      writeQueue_.clear();
      queuedBytes_ = 0;
      writing_ = false;
    } else if (!writeQueue_.empty() && client_ && tcpConnected_) {
      StartWriteLocked();
    } else {
      writing_ = false;
    }
  }
  if (ec) engine::Log::Error("OnWrite--->>>" + ec.message());
}

void SocketClient::Close(int32_t code, const std::string& reason) { Shut(code, reason, false); }

void SocketClient::Shut(int32_t code, const std::string& reason, bool retire) {
  const std::string description = ToString();  // taken before anything is closed
  {
    // The event is posted before the socket closes, so the close event of an aborted read
    // always follows it; and under the lock, so that address queries made when the event
    // has arrived already see the socket released.
    std::lock_guard guard(lock_);
    RaiseEvent(SocketEvent::Close, engine::Format("{0}/{1}", code, reason));
    // Before the socket closes: the aborted read's events must find the client retired.
    if (retire) RetireLocked();
    ReleaseSocketLocked();
    writeQueue_.clear();
    queuedBytes_ = 0;
  }
  engine::Log::Warning(engine::Format("Closed {0} : {1}/{2}", description, code, reason));
  // A worker may be reassembling a chunk right now; the reset waits for it.
  std::lock_guard guard(receiveLock_);
  if (assembler_) assembler_->ResetState();
}

void SocketClient::Disconnect() {
  {
    std::lock_guard guard(lock_);
    if (!connected_) {
      abandoned_ = true;
      RetireLocked();
      ReleaseSocketLocked();
      return;
    }
  }
  Shut(1000, "disconnect", true);
}

void SocketClient::Destory() {
  Close(0, "Destroy");
  std::lock_guard guard(receiveLock_);
  if (writerNetBuffer_) writerNetBuffer_->Close();
  if (assembler_) assembler_->Close();
}

std::string SocketClient::Host() const {
  std::lock_guard guard(lock_);
  return host_;
}

int32_t SocketClient::Port() const {
  std::lock_guard guard(lock_);
  return port_;
}

bool SocketClient::HasSocket() const {
  std::lock_guard guard(lock_);
  return client_ != nullptr;
}

std::optional<tcp::endpoint> SocketClient::RemoteEndpoint() const {
  std::lock_guard guard(lock_);
  if (!client_) return std::nullopt;
  std::error_code ec;
  auto ep = client_->remote_endpoint(ec);
  if (ec) return std::nullopt;
  return ep;
}

std::optional<tcp::endpoint> SocketClient::LocalEndpoint() const {
  std::lock_guard guard(lock_);
  if (!client_) return std::nullopt;
  std::error_code ec;
  auto ep = client_->local_endpoint(ec);
  if (ec) return std::nullopt;
  return ep;
}

std::string SocketClient::ToString() const {
  std::lock_guard guard(lock_);
  return ToStringLocked();
}

std::string SocketClient::ToStringLocked() const {
  std::string prefix;
  if (!client_) {
    prefix = "(Null Connection)";
  } else {
    prefix = engine::Format("TcpClient[fd {0}]", client_->is_open() ? static_cast<int>(client_->native_handle()) : -1);
    if (!tcpConnected_) prefix += "(Not Connected)";
  }
  return prefix + engine::Format("({0}:{1})<{2}|{3}>", host_, port_, FrameAssembler::StateName(GetState()), identity_);
}

std::string SocketClient::Dump() const {
  std::lock_guard guard(lock_);
  std::string receive = "none", send = "none";
  if (client_ && client_->is_open()) {
    std::error_code ec;
    asio::socket_base::receive_buffer_size r;
    asio::socket_base::send_buffer_size s;
    client_->get_option(r, ec);
    if (!ec) receive = std::to_string(r.value());
    client_->get_option(s, ec);
    if (!ec) send = std::to_string(s.value());
  }
  return ToStringLocked() + "\n" + "client.ReceiveBufferSize:" + receive + "\n" + "client.SendBufferSize:" + send + "\n";
}

void SocketClient::RetireLocked() {
  std::lock_guard guard(eventLock_);
  retired_ = true;
}

void SocketClient::RaiseMessages(MessageBatch& messages) {
  std::lock_guard guard(eventLock_);
  if (!retired_ && events_.onMessages) events_.onMessages(undelivered_, std::move(messages));
}

void SocketClient::RaiseEvent(SocketEvent kind, std::optional<std::string> reason) {
  std::lock_guard guard(eventLock_);
  if (!retired_ && events_.onEvent) events_.onEvent(kind, std::move(reason));
}

}  // namespace GameHost

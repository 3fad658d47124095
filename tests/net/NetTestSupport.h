#pragma once
// Loopback servers and event recording for the connection tests. The servers run
// on their own io_context and thread, on 127.0.0.1 with an ephemeral port; each
// accepted connection runs the test's session coroutine.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>

#include "core/GameThreadQueue.h"
#include "net/Network.h"

namespace nettest {

using asio::ip::tcp;
using Bytes = std::vector<uint8_t>;
// Completion token for coroutines that look at the error code instead of catching.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

// A frame built by hand: 'M' 'Z', time stamp, length (both big-endian), body.
inline Bytes MakeFrame(const Bytes& body, uint32_t timeStamp = 0) {
  Bytes f = {0x4D, 0x5A};
  for (uint32_t v : {timeStamp, static_cast<uint32_t>(body.size())})
    for (int shift = 24; shift >= 0; shift -= 8) f.push_back(static_cast<uint8_t>(v >> shift));
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

class LoopbackServer {
 public:
  using Session = std::function<asio::awaitable<void>(tcp::socket)>;

  explicit LoopbackServer(Session session)
      : acceptor_(context_, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)), session_(std::move(session)) {
    asio::co_spawn(context_, AcceptLoop(), asio::detached);
    thread_ = std::thread([this] { context_.run(); });
  }
  ~LoopbackServer() {
    asio::post(context_, [this] {
      std::error_code ignored;
      acceptor_.close(ignored);
      context_.stop();
    });
    thread_.join();
  }
  uint16_t port() const { return acceptor_.local_endpoint().port(); }
  int accepted() const { return accepted_; }
  asio::io_context& context() { return context_; }

 private:
  asio::awaitable<void> AcceptLoop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor_.async_accept(kTuple);
      if (ec) co_return;
      ++accepted_;
      asio::co_spawn(context_, session_(std::move(socket)), asio::detached);
    }
  }

  asio::io_context context_;
  tcp::acceptor acceptor_;
  Session session_;
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

// Reads one frame's body; none when the peer closed or the head is not a frame head.
inline asio::awaitable<std::optional<Bytes>> ReadFrame(tcp::socket& s) {
  uint8_t head[10];
  auto [ec, n] = co_await asio::async_read(s, asio::buffer(head), kTuple);
  if (ec || head[0] != 0x4D || head[1] != 0x5A) co_return std::nullopt;
  uint32_t len = (uint32_t{head[6]} << 24) | (uint32_t{head[7]} << 16) | (uint32_t{head[8]} << 8) | head[9];
  Bytes body(len);
  auto [ec2, n2] = co_await asio::async_read(s, asio::buffer(body), kTuple);
  if (ec2) co_return std::nullopt;
  co_return body;
}

inline asio::awaitable<void> WriteAll(tcp::socket& s, const Bytes& bytes) {
  co_await asio::async_write(s, asio::buffer(bytes), kTuple);
}

inline asio::awaitable<void> Sleep(tcp::socket& s, int ms) {
  asio::steady_timer t(s.get_executor(), std::chrono::milliseconds(ms));
  co_await t.async_wait(kTuple);
}

// Waits until the peer closes (reading and discarding whatever it sends).
inline asio::awaitable<void> DrainUntilClosed(tcp::socket& s) {
  uint8_t buf[4096];
  for (;;) {
    auto [ec, n] = co_await s.async_read_some(asio::buffer(buf), kTuple);
    if (ec) co_return;
  }
}

// Reads and discards until the peer closes; never answers.
inline asio::awaitable<void> SilentSession(tcp::socket s) { co_await DrainUntilClosed(s); }

// Echoes every frame back until the peer closes.
inline asio::awaitable<void> EchoSession(tcp::socket s) {
  while (auto body = co_await ReadFrame(s)) co_await WriteAll(s, MakeFrame(*body));
}

// A port on which nothing listens: bound and held without listening, so a connect to
// it is refused and no other program can start listening there during the test.
class RefusingPort {
 public:
  RefusingPort() : socket_(context_) {
    socket_.open(tcp::v4());
    socket_.bind(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  }
  uint16_t port() const { return socket_.local_endpoint().port(); }

 private:
  asio::io_context context_;
  tcp::socket socket_;
};

// A listener that never accepts, with its accept queue filled, so that a further
// connect stays pending (the kernel drops its handshake) until it is closed.
class FullListener {
 public:
  FullListener() : acceptor_(context_) {
    tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), 0);
    acceptor_.open(ep.protocol());
    acceptor_.bind(ep);
    acceptor_.listen(0);
    // Fill the queue: connects complete until it is full; stop at the first that hangs.
    for (int i = 0; i < 8; ++i) {
      auto s = std::make_unique<tcp::socket>(context_);
      s->async_connect(acceptor_.local_endpoint(), [](const std::error_code&) {});
      fillers_.push_back(std::move(s));
      context_.restart();
      if (context_.run_for(std::chrono::milliseconds(100)) == 0) break;
    }
  }
  uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::io_context context_;
  tcp::acceptor acceptor_;
  std::vector<std::unique_ptr<tcp::socket>> fillers_;
};

struct Event {
  std::string kind;  // "open", "close", "error" or "message"
  std::string server;
  bool hasReason = false;
  std::optional<std::string> reason;
  Bytes body;
};

// Stands in for the two script functions; events are recorded on the game thread.
class EventRecorder {
 public:
  // The look-up that makes this recorder the script functions of a hub (Network::Init).
  Network::ScriptLookup Lookup() {
    return [this] {
      Network::ScriptFunctions f;
      f.event = [this](const Network::EventCall& c) { events.push_back({c.kind, c.serverName, c.hasReason, c.reason, {}}); };
      f.message = [this](std::span<const uint8_t> body) {
        events.push_back({"message", "", false, std::nullopt, Bytes(body.begin(), body.end())});
      };
      return f;
    };
  }
  size_t Count(const std::string& kind) const {
    size_t n = 0;
    for (const auto& e : events) n += e.kind == kind;
    return n;
  }
  std::vector<Event> Of(const std::string& kind) const {
    std::vector<Event> out;
    for (const auto& e : events)
      if (e.kind == kind) out.push_back(e);
    return out;
  }
  std::vector<Event> events;
};

// Runs the game-thread queue until `done` holds or `ms` pass; returns `done()`.
template <class Pred>
bool PumpUntil(Pred done, int ms = 5000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    GameHost::GameThreadQueue::Update();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Runs the queue for `ms` (to show that nothing more arrives).
inline void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}

}  // namespace nettest

#include <gtest/gtest.h>

#include "engine/base/Log.h"
#include "engine/base/Settings.h"

namespace nettest {

// A running facade with recorded script functions, torn down after each test.
class NetFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::ClearEntries();
    GameHost::GameThreadQueue::Init();
    Network::Init(recorder.Lookup());
  }
  void TearDown() override {
    Network::Shutdown();
    GameHost::GameThreadQueue::Shutdown();
    engine::Settings::Clear();
  }
  EventRecorder recorder;
};

}  // namespace nettest

// Servers that misbehave, and the resources that connections leave behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>

#include <random>

#include "NetTestSupport.h"
#include "net/NetWorkers.h"

using namespace nettest;

namespace {

class FaultTest : public NetFixture {
 protected:
  bool WaitFor(const std::string& kind, size_t count = 1) {
    return PumpUntil([&] { return recorder.Count(kind) >= count; });
  }
};

size_t CountEntries(const char* dir) {
  size_t n = 0;
  if (DIR* d = opendir(dir)) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

}  // namespace

TEST_F(FaultTest, ResetInTheMiddleOfAFrame) {
  LoopbackServer server([](tcp::socket s) -> asio::awaitable<void> {
    Bytes whole = MakeFrame(Text("whole")), half = MakeFrame(Bytes(100, 1));
    half.resize(37);
    co_await WriteAll(s, whole);
    co_await ReadFrame(s);  // the client has the whole frame
    co_await WriteAll(s, half);
    co_await Sleep(s, 20);
    s.set_option(asio::socket_base::linger(true, 0));  // close with a reset
    s.close();
  });
  Network::Connect("127.0.0.1", server.port(), "game");
  ASSERT_TRUE(WaitFor("message"));
  Network::Send("game", Text("got it"));
  ASSERT_TRUE(WaitFor("close"));
  PumpFor(30);
  EXPECT_EQ(recorder.Count("message"), 1u);
  EXPECT_EQ(recorder.Count("close"), 1u);
  EXPECT_EQ(recorder.Of("close")[0].reason.value().rfind("0/", 0), 0u);
  EXPECT_FALSE(Network::Find("game")->IsOpen());
}

// The server resets the connection while a large send is still on its way: the write
// fails with "OnWrite--->>>" in the log and raises nothing itself; the read reports
// the loss with the one close event.
TEST_F(FaultTest, ResetWhileWriting) {
  std::atomic<bool> sent{false};
  LoopbackServer server([&sent](tcp::socket s) -> asio::awaitable<void> {
    // Reads nothing, so the client's writes back up; resets once they all are under way.
    while (!sent) co_await Sleep(s, 5);
    co_await Sleep(s, 20);
    s.set_option(asio::socket_base::linger(true, 0));
    s.close();
  });
  engine::Settings::SetValue("netMaxSendQueueBytes", int64_t{64} << 20);  // the writes back up, within the bound
  Network::Connect("127.0.0.1", server.port(), "game");
  ASSERT_TRUE(WaitFor("open"));
  for (int i = 0; i < 256; ++i) Network::Send("game", Bytes(65526, static_cast<uint8_t>(i)));  // 16 MiB
  sent = true;
  ASSERT_TRUE(WaitFor("close"));
  ASSERT_TRUE(PumpUntil([] { return engine::Log::Contains(engine::LogLevel::Error, "OnWrite--->>>"); }));
  PumpFor(30);
  ASSERT_EQ(recorder.events.size(), 2u);
  EXPECT_EQ(recorder.events[1].kind, "close");
  EXPECT_EQ(recorder.events[1].reason.value().rfind("0/", 0), 0u);
  EXPECT_FALSE(Network::Find("game")->IsOpen());
}

TEST_F(FaultTest, OneBytePerWrite) {
  const std::vector<Bytes> bodies = {Text("first"), {}, Bytes(300, 0xAB)};
  LoopbackServer server([&bodies](tcp::socket s) -> asio::awaitable<void> {
    s.set_option(tcp::no_delay(true));
    Bytes all = Concat({MakeFrame(bodies[0]), MakeFrame(bodies[1]), MakeFrame(bodies[2])});
    for (uint8_t b : all) {
      Bytes one{b};
      co_await WriteAll(s, one);
    }
    co_await DrainUntilClosed(s);
  });
  Network::Connect("127.0.0.1", server.port(), "game");
  ASSERT_TRUE(WaitFor("message", 3));
  auto got = recorder.Of("message");
  for (size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(got[i].body, bodies[i]);
}

TEST_F(FaultTest, ServerThatNeverAnswers) {
  LoopbackServer server([](tcp::socket s) -> asio::awaitable<void> {
    co_await Sleep(s, 60000);  // holds the connection, reads nothing, writes nothing
  });
  Network::Connect("127.0.0.1", server.port(), "game");
  ASSERT_TRUE(WaitFor("open"));
  for (int i = 0; i < 50; ++i) Network::Send("game", Bytes(1000, 1));  // fits the socket buffers
  PumpFor(30);
  EXPECT_EQ(recorder.events.size(), 1u);
  EXPECT_TRUE(Network::Find("game")->IsOpen());
  // Shutting down does not wait for the silent peer.
  Network::Shutdown();
  EXPECT_EQ(Network::Find("game"), nullptr);
}

TEST_F(FaultTest, GarbageStreamIsDroppedWithinBounds) {
  engine::Settings::SetValue("netMaxReceiveLength", 4096);
  LoopbackServer server([](tcp::socket s) -> asio::awaitable<void> {
    std::mt19937 rng(7);
    Bytes noise(1024);
    for (int round = 0; round < 200; ++round) {
      for (auto& b : noise) b = static_cast<uint8_t>(rng() % 0x4D);  // never a marker
      auto [ec, n] = co_await asio::async_write(s, asio::buffer(noise), kTuple);
      if (ec) co_return;
      co_await Sleep(s, 1);
    }
    co_await DrainUntilClosed(s);
  });
  Network::Connect("127.0.0.1", server.port(), "game");
  ASSERT_TRUE(WaitFor("close"));
  EXPECT_EQ(recorder.Count("message"), 0u);
  EXPECT_NE(recorder.Of("close")[0].reason.value().find("unparsed receive backlog"), std::string::npos)
      << *recorder.Of("close")[0].reason;
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "Invalid msg header"));
}

// Connect and disconnect many times: no descriptor and no thread is left behind.
TEST_F(FaultTest, ThousandCyclesLeaveNothingBehind) {
  LoopbackServer server(SilentSession);
  auto cycle = [&](size_t i) {
    Network::Connect("127.0.0.1", server.port(), "game");
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("open") > i; })) << "cycle " << i;
    Network::Disconnect("game");
    // 1000/disconnect only: the failed read's close is not reported for a dropped client.
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("close") >= i + 1; })) << "cycle " << i;
  };
  engine::Log::SetEchoToStderr(false);
  cycle(0);  // starts the workers
  // The server's side of the last connection closes on its own thread; let it settle.
  auto settled = [&](size_t fds) { return PumpUntil([&] { return CountEntries("/proc/self/fd") <= fds; }, 10000); };
  settled(0);
  const size_t fds = CountEntries("/proc/self/fd"), threads = CountEntries("/proc/self/task");
  for (size_t i = 1; i <= 1000 && !HasFatalFailure(); ++i) cycle(i);
  engine::Log::SetEchoToStderr(true);
  EXPECT_TRUE(settled(fds)) << CountEntries("/proc/self/fd") << " descriptors open, " << fds << " before";
  EXPECT_EQ(CountEntries("/proc/self/task"), threads);
  EXPECT_EQ(GameHost::NetWorkers::ThreadCount(), 2u);
  EXPECT_EQ(server.accepted(), 1001);
}

// Refused connects under ever new names: the names stay (with their failed clients) until
// the scripts disconnect them, but no descriptor and no buffer stays with them.
TEST_F(FaultTest, FailedConnectsKeepNoSocketOrBuffers) {
  RefusingPort refusing;
  engine::Log::SetEchoToStderr(false);
  Network::Connect("127.0.0.1", refusing.port(), "warm-up");  // starts the workers
  ASSERT_TRUE(WaitFor("error"));
  const size_t fds = CountEntries("/proc/self/fd");
  constexpr int kNames = 100;
  for (int i = 0; i < kNames; ++i) Network::Connect("127.0.0.1", refusing.port(), "name" + std::to_string(i));
  ASSERT_TRUE(WaitFor("error", kNames + 1));
  engine::Log::SetEchoToStderr(true);
  EXPECT_LE(CountEntries("/proc/self/fd"), fds);
  for (int i = 0; i < kNames; ++i) {
    auto c = Network::Find("name" + std::to_string(i));
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->HasSocket()) << i;
    EXPECT_FALSE(c->HoldsReceiveBuffers()) << i;
  }
}

// A connection lost in the middle of a frame gives back its read buffer and the part of
// the frame it had gathered.
TEST_F(FaultTest, ClosedConnectionKeepsNoBuffers) {
  LoopbackServer server([](tcp::socket s) -> asio::awaitable<void> {
    Bytes half = MakeFrame(Bytes(100, 1));
    half.resize(50);
    co_await WriteAll(s, half);
  });
  Network::Connect("127.0.0.1", server.port(), "game");
  ASSERT_TRUE(WaitFor("close"));
  EXPECT_EQ(recorder.Of("close")[0].reason, "0/bytesRead < 1");
  EXPECT_FALSE(Network::Find("game")->HasSocket());
  EXPECT_FALSE(Network::Find("game")->HoldsReceiveBuffers());
}

// A server that stops reading: the sends that wait for it are bounded by the setting,
// then the connection closes, naming the limit.
TEST_F(FaultTest, SendsToAServerThatStoppedReadingAreBounded) {
  engine::Settings::SetValue("netMaxSendQueueBytes", int64_t{200000});
  LoopbackServer server([](tcp::socket s) -> asio::awaitable<void> {
    co_await Sleep(s, 60000);  // holds the connection, reads nothing
  });
  Network::Connect("127.0.0.1", server.port(), "game");
  ASSERT_TRUE(WaitFor("open"));
  engine::Log::SetEchoToStderr(false);
  // Far more than the socket buffers take: without a bound all of it would wait in memory.
  for (int i = 0; i < 1000 && Network::Find("game")->IsOpen(); ++i) Network::Send("game", Bytes(65000, 1));
  engine::Log::SetEchoToStderr(true);
  ASSERT_FALSE(Network::Find("game")->IsOpen());
  ASSERT_TRUE(WaitFor("close"));
  PumpFor(30);
  ASSERT_EQ(recorder.Count("close"), 1u);  // the aborted read and writes add nothing
  const std::string reason = recorder.Of("close")[0].reason.value_or("");
  EXPECT_THAT(reason, testing::StartsWith("0/Exception:"));
  EXPECT_THAT(reason, testing::EndsWith("bytes of sends wait for the server, over the limit of 200000 bytes"));
  EXPECT_FALSE(Network::Find("game")->HasSocket());
}

// A connect that the peer never completes fails with the error event once the connect
// time-out has passed, not after the system's own time-out.
TEST_F(FaultTest, ConnectThatNeverCompletesTimesOut) {
  engine::Settings::SetValue("netConnectTimeoutMs", int64_t{200});
  FullListener listener;
  Network::Connect("127.0.0.1", listener.port(), "game");
  ASSERT_TRUE(WaitFor("error"));
  PumpFor(20);
  ASSERT_EQ(recorder.events.size(), 1u);
  EXPECT_FALSE(recorder.events[0].reason);
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "timed out after 200 ms"));
  EXPECT_FALSE(Network::Find("game")->HasSocket());
}

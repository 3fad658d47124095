// Servers that misbehave, and the resources that connections leave behind.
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
  LoopbackServer server([](tcp::socket s) -> asio::awaitable<void> {
    co_await Sleep(s, 50);  // reads nothing, so the client's writes back up
    s.set_option(asio::socket_base::linger(true, 0));
    s.close();
  });
  Network::Connect("127.0.0.1", server.port(), "game");
  ASSERT_TRUE(WaitFor("open"));
  for (int i = 0; i < 256; ++i) Network::Send("game", Bytes(65526, static_cast<uint8_t>(i)));  // 16 MiB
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
    // 1000/disconnect, then the failed read's close.
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("close") >= 2 * (i + 1); })) << "cycle " << i;
  };
  engine::Log::SetEchoToStderr(false);
  cycle(0);  // starts the workers
  // The server's side of the last connection closes on its own thread; let it settle.
  auto settled = [&](size_t fds) { return PumpUntil([&] { return CountEntries("/proc/self/fd") <= fds; }, 2000); };
  settled(0);
  const size_t fds = CountEntries("/proc/self/fd"), threads = CountEntries("/proc/self/task");
  for (size_t i = 1; i <= 1000 && !HasFatalFailure(); ++i) cycle(i);
  engine::Log::SetEchoToStderr(true);
  EXPECT_TRUE(settled(fds)) << CountEntries("/proc/self/fd") << " descriptors open, " << fds << " before";
  EXPECT_EQ(CountEntries("/proc/self/task"), threads);
  EXPECT_EQ(GameHost::NetWorkers::ThreadCount(), 2u);
  EXPECT_EQ(server.accepted(), 1001);
}

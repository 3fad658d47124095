// The network facade: named connections, events in posting order, the history.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <malloc.h>

#include <regex>

#include "NetTestSupport.h"
#include "util/TimeUtil.h"

using namespace nettest;
using GameHost::GameThreadQueue;
using GameHost::SocketEvent;

namespace {

class NetworkTest : public NetFixture {
 protected:
  bool WaitFor(const std::string& kind, size_t count = 1) {
    return PumpUntil([&] { return recorder.Count(kind) >= count; });
  }
  static void RaiseClose(const std::string& reason) {
    Network::EnqueueEvent("game", nullptr, static_cast<int32_t>(SocketEvent::Close), reason, {});
  }
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

}  // namespace

TEST_F(NetworkTest, RoundTripDeliversBodiesWithoutServerName) {
  LoopbackServer a(EchoSession), b(EchoSession);
  Network::Connect("127.0.0.1", a.port(), "a");
  Network::Connect("127.0.0.1", b.port(), "b");
  ASSERT_TRUE(WaitFor("open", 2));
  Network::Send("a", Text("from a"));
  Network::Send("b", Text("from b"));
  ASSERT_TRUE(WaitFor("message", 2));
  std::vector<Bytes> bodies;
  for (const auto& m : recorder.Of("message")) {
    EXPECT_TRUE(m.server.empty());
    bodies.push_back(m.body);
  }
  EXPECT_THAT(bodies, testing::UnorderedElementsAre(Text("from a"), Text("from b")));
  EXPECT_NE(Network::Dump().find("client.SendBufferSize:"), std::string::npos);
}

TEST_F(NetworkTest, ManyMessagesArriveInPostingOrder) {
  constexpr int kCount = 2000;
  LoopbackServer server([](tcp::socket s) -> asio::awaitable<void> {
    Bytes all;
    for (int i = 0; i < kCount; ++i) {
      Bytes f = MakeFrame(Text(std::to_string(i)));
      all.insert(all.end(), f.begin(), f.end());
    }
    co_await WriteAll(s, all);
    co_await DrainUntilClosed(s);
  });
  Network::Connect("127.0.0.1", server.port(), "game");
  ASSERT_TRUE(WaitFor("message", kCount));
  auto got = recorder.Of("message");
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(got[i].body, Text(std::to_string(i)));
  EXPECT_EQ(recorder.events.front().kind, "open");
}

TEST_F(NetworkTest, ReconnectUnderTheSameNameClosesTheFirst) {
  LoopbackServer server(SilentSession);
  const std::string port = std::to_string(server.port());
  Network::Connect("127.0.0.1", server.port(), "game");
  ASSERT_TRUE(WaitFor("open"));
  auto first = Network::Find("game");
  Network::Connect("127.0.0.1", server.port(), "game");
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Warning, "Socket(game/127.0.0.1:" + port + ") already exist, auto close"));
  EXPECT_NE(Network::Find("game"), first);
  ASSERT_TRUE(WaitFor("open", 2));
  // The first connection's close comes before the second open; the close of its
  // aborted read is not reported, as it would pass for the second connection's.
  PumpFor(50);
  std::vector<std::string> seq;
  for (const auto& e : recorder.events) seq.push_back(e.kind + ":" + e.reason.value_or(""));
  EXPECT_EQ(seq, std::vector<std::string>({"open:", "close:1000/disconnect", "open:"}));
  EXPECT_TRUE(Network::Find("game")->IsOpen());
}

// A script that cleans up after a connection the server lost ("close" with a reason other
// than the scripts' own 1000/disconnect) must not be made to drop the connection that
// replaced the one it disconnected: the old one's aborted read reports nothing.
TEST_F(NetworkTest, LateEventsOfADroppedClientDoNotReachItsSuccessor) {
  LoopbackServer server(SilentSession);
  const Network::ScriptLookup lookup = [&] {
    Network::ScriptFunctions f;
    f.event = [&](const Network::EventCall& c) {
      recorder.events.push_back({c.kind, c.serverName, c.hasReason, c.reason, {}});
      if (c.kind == "close" && c.reason.value_or("").rfind("1000/", 0) != 0) Network::Disconnect(c.serverName);
    };
    return f;
  };
  Network::Init(lookup);
  Network::Connect("127.0.0.1", server.port(), "game");
  ASSERT_TRUE(WaitFor("open"));
  Network::Disconnect("game");
  Network::Connect("127.0.0.1", server.port(), "game");
  ASSERT_TRUE(WaitFor("open", 2));
  PumpFor(100);
  ASSERT_NE(Network::Find("game"), nullptr);
  EXPECT_TRUE(Network::Find("game")->IsOpen());
  EXPECT_EQ(recorder.Count("close"), 1u);
}

TEST_F(NetworkTest, UnknownNamesAreHarmless) {
  Network::Disconnect("nobody");
  Network::Send("nobody", Text("x"));
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Warning, "Socket(nobody) was not exist when send message"));
  EXPECT_EQ(Network::GetServerAddress("nobody"), "");
  EXPECT_EQ(Network::GetClientAddress("nobody"), "");
  EXPECT_EQ(Network::Dump(), "");
}

TEST_F(NetworkTest, AddressesWhileOpenAndAfterServerClose) {
  LoopbackServer server([](tcp::socket s) -> asio::awaitable<void> {
    co_await ReadFrame(s);  // closes once the client has said something
  });
  Network::Connect("127.0.0.1", server.port(), "game");
  ASSERT_TRUE(WaitFor("open"));
  EXPECT_EQ(Network::GetServerAddress("game"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_TRUE(std::regex_match(Network::GetClientAddress("game"), std::regex(R"(127\.0\.0\.1:\d+)")));
  Network::Send("game", Text("hello"));
  ASSERT_TRUE(WaitFor("close"));
  // A connection lost from the server side stays in the map, without a socket.
  ASSERT_NE(Network::Find("game"), nullptr);
  EXPECT_FALSE(Network::Find("game")->IsOpen());
  EXPECT_EQ(Network::GetServerAddress("game"), "");
  EXPECT_EQ(Network::GetClientAddress("game"), "");
}

TEST_F(NetworkTest, DisconnectOfAConnectingClientIsSilent) {
  FullListener listener;
  Network::Connect("127.0.0.1", listener.port(), "game");
  PumpFor(50);
  EXPECT_TRUE(Network::Find("game")->HasSocket());
  EXPECT_FALSE(Network::Find("game")->IsOpen());
  Network::Disconnect("game");
  PumpFor(50);
  EXPECT_EQ(recorder.events.size(), 0u);
  EXPECT_EQ(Network::Find("game"), nullptr);
}

TEST_F(NetworkTest, HistoryKeepsTheLastTenRecords) {
  EXPECT_EQ(Network::GetDisconnectMessage(), "");
  for (int i = 1; i <= 11; ++i) RaiseClose("r" + std::to_string(i));
  const auto lines = Lines(Network::GetDisconnectMessage());
  ASSERT_EQ(lines.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(lines[i].rfind("index:" + std::to_string(i + 1) + ", LoginTime:", 0), 0u) << lines[i];
    EXPECT_NE(lines[i].find("; Type:Close; Reason:r" + std::to_string(i + 2)), std::string::npos) << lines[i];
  }
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(index:1, LoginTime:\d{6} \d\d:\d\d:\d\d; LogoutTime:\d{6} \d\d:\d\d:\d\d; Type:Close; Reason:r2)")))
      << lines[0];
}

// Eleven real losses of a connection: a refused connect, then ten connections that
// the server closes. The records come from the socket threads; the oldest, the
// error, is the one dropped.
TEST_F(NetworkTest, ElevenDisconnectionsKeepTheLastTen) {
  RefusingPort refusing;
  Network::Connect("127.0.0.1", refusing.port(), "game");
  ASSERT_TRUE(WaitFor("error"));
  LoopbackServer server([](tcp::socket s) -> asio::awaitable<void> {
    s.close();
    co_return;
  });
  for (size_t i = 1; i <= 10; ++i) {
    Network::Connect("127.0.0.1", server.port(), "game");
    ASSERT_TRUE(WaitFor("close", i)) << "connection " << i;
  }
  PumpFor(20);
  EXPECT_EQ(recorder.Count("close"), 10u);
  const auto lines = Lines(Network::GetDisconnectMessage());
  ASSERT_EQ(lines.size(), 10u);
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_TRUE(std::regex_match(lines[i], std::regex("index:" + std::to_string(i + 1) +
                                                      R"(, LoginTime:\d{6} \d\d:\d\d:\d\d; LogoutTime:\d{6} \d\d:\d\d:\d\d; Type:Close; Reason:0/bytesRead < 1)")))
        << lines[i];
}

TEST_F(NetworkTest, RecordBeforeAnyOpenShowsTimeZeroInTheServerZone) {
  Network::Shutdown();  // a fresh hub: no connection has opened yet
  Network::Init();
  GameHost::TimeUtil::SetServerZone(8);
  RaiseClose("early");
  GameHost::TimeUtil::ResetForTests();
  EXPECT_EQ(Network::GetDisconnectMessage().rfind("index:1, LoginTime:700101 08:00:00; LogoutTime:", 0), 0u)
      << Network::GetDisconnectMessage();
}

TEST_F(NetworkTest, ErrorRecordHasAnEmptyReason) {
  RefusingPort refusing;
  const uint16_t port = refusing.port();
  Network::Connect("127.0.0.1", port, "game");
  ASSERT_TRUE(WaitFor("error"));
  EXPECT_NE(Network::GetDisconnectMessage().find("; Type:Error; Reason:\n"), std::string::npos);
}

TEST_F(NetworkTest, EventsBeforeInitAreDeliveredInOrderAtInit) {
  Network::Shutdown();  // back to the state before the first Init
  LoopbackServer server([](tcp::socket s) -> asio::awaitable<void> {
    Bytes both = Concat({MakeFrame(Text("one")), MakeFrame(Text("two"))});
    co_await WriteAll(s, both);
    s.close();
  });
  Network::Connect("127.0.0.1", server.port(), "game");
  // Wait until the client has seen the close, without any Init.
  for (int i = 0; i < 5000 && Network::Find("game")->HasSocket(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  GameThreadQueue::Update();
  EXPECT_TRUE(recorder.events.empty());
  EXPECT_EQ(Network::GetDisconnectMessage(), "");

  Network::Init(recorder.Lookup());
  PumpFor(20);
  std::vector<std::string> seq;
  for (const auto& e : recorder.events)
    seq.push_back(e.kind + ":" + (e.kind == "message" ? std::string(e.body.begin(), e.body.end()) : e.reason.value_or("")));
  EXPECT_EQ(seq, (std::vector<std::string>{"open:", "message:one", "message:two", "close:0/bytesRead < 1"}));
  EXPECT_NE(Network::GetDisconnectMessage().find("Type:Close; Reason:0/bytesRead < 1"), std::string::npos);
}

// Before Init the kept events have a budget. Messages that do not fit are dropped
// from the first one on (a later, smaller one is not slipped in behind the gap); the
// connection's close is still kept.
TEST_F(NetworkTest, EventsBeforeInitOverTheBudget) {
  Network::Shutdown();
  engine::Settings::SetValue("netPendingEventBytes", 1000);  // the open and five 100-byte messages
  LoopbackServer server([](tcp::socket s) -> asio::awaitable<void> {
    Bytes all;
    for (int i = 0; i < 20; ++i) all = Concat({all, MakeFrame(Bytes(100, static_cast<uint8_t>(i)))});
    all = Concat({all, MakeFrame(Text("z"))});
    co_await WriteAll(s, all);
    s.close();
  });
  Network::Connect("127.0.0.1", server.port(), "game");
  for (int i = 0; i < 5000 && Network::Find("game")->HasSocket(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  Network::Init(recorder.Lookup());
  PumpFor(20);
  std::vector<std::string> seq;
  for (const auto& e : recorder.events)
    seq.push_back(e.kind + ":" + (e.kind == "message" ? std::to_string(e.body.size()) + "/" + std::to_string(e.body[0])
                                                      : e.reason.value_or("")));
  EXPECT_EQ(seq, (std::vector<std::string>{"open:", "message:100/0", "message:100/1", "message:100/2", "message:100/3",
                                           "message:100/4", "close:0/bytesRead < 1"}));
  EXPECT_TRUE(engine::Log::Contains(
      engine::LogLevel::Warning, "network events before Network.Init exceed 1000 bytes; later messages are dropped until Init"));
}

TEST_F(NetworkTest, MissingScriptFunctionDropsItsEvents) {
  Network::Shutdown();
  const Network::ScriptLookup lookup = [this] {
    Network::ScriptFunctions f;  // only the event function
    f.event = [this](const Network::EventCall& c) { recorder.events.push_back({c.kind, c.serverName, c.hasReason, c.reason, {}}); };
    return f;
  };
  Network::Init(lookup);
  LoopbackServer server(EchoSession);
  Network::Connect("127.0.0.1", server.port(), "game");
  ASSERT_TRUE(WaitFor("open"));
  Network::Send("game", Text("x"));
  PumpFor(50);
  EXPECT_EQ(recorder.Count("message"), 0u);
}

TEST_F(NetworkTest, AFailingEventFunctionDoesNotStopLaterEvents) {
  Network::Shutdown();
  int calls = 0;
  const Network::ScriptLookup lookup = [&] {
    Network::ScriptFunctions f;
    f.event = [&](const Network::EventCall&) {
      if (++calls == 1) throw std::runtime_error("script failed");
    };
    return f;
  };
  Network::Init(lookup);
  RaiseClose("a");
  RaiseClose("b");
  GameThreadQueue::Update();
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "error=script failed"));
}

// A head announcing more than the limit closes the connection at once, naming the
// length; the frames before it are delivered. With the setting and with the default.
TEST_F(NetworkTest, ReceivedLengthOverTheLimitCloses) {
  struct Case {
    std::optional<int64_t> setting;
    Bytes tooLong;  // what follows a good frame: a whole frame or just its head
    std::string reason;
  };
  const Bytes headOverDefault = {0x4D, 0x5A, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0x01};  // 16 MiB + 1
  const std::vector<Case> cases = {
      {1000, MakeFrame(Bytes(2000, 7)), "0/Exception:received message length 2000 exceeds the limit of 1000 bytes"},
      {std::nullopt, headOverDefault,
       "0/Exception:received message length 16777217 exceeds the limit of 16777216 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    engine::Settings::Clear();
    if (c.setting) engine::Settings::SetValue("netMaxReceiveLength", *c.setting);
    recorder.events.clear();
    const Bytes frames = Concat({MakeFrame(Text("ok")), c.tooLong});
    LoopbackServer server([&frames](tcp::socket s) -> asio::awaitable<void> {
      co_await WriteAll(s, frames);
      co_await DrainUntilClosed(s);
    });
    Network::Connect("127.0.0.1", server.port(), "game");
    ASSERT_TRUE(WaitFor("close"));
    PumpFor(20);
    EXPECT_EQ(recorder.Count("message"), 1u);
    ASSERT_EQ(recorder.Count("close"), 1u);
    EXPECT_EQ(recorder.Of("close")[0].reason, c.reason);
    EXPECT_FALSE(Network::Find("game")->IsOpen());
    Network::Disconnect("game");
  }
}

TEST_F(NetworkTest, AServerOutrunningTheGameThreadIsCutOff) {
  // The game thread runs no frame while the server sends 2 MB; what waits for it is
  // bounded by the setting, then the connection closes. The messages taken until then
  // are still delivered, in order, before the close.
  engine::Settings::SetValue("netMaxUndeliveredBytes", int64_t{100000});
  constexpr int kCount = 2000;
  LoopbackServer server([](tcp::socket s) -> asio::awaitable<void> {
    Bytes all;
    for (int i = 0; i < kCount; ++i) {
      Bytes f = MakeFrame(Bytes(1000, static_cast<uint8_t>(i)));
      all.insert(all.end(), f.begin(), f.end());
    }
    co_await WriteAll(s, all);
    co_await DrainUntilClosed(s);
  });
  Network::Connect("127.0.0.1", server.port(), "game");
  // Wait, without running the queue, for the client to give up (it logs the close).
  for (int i = 0; i < 500 && !engine::Log::Contains("over the limit of 100000 bytes"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(Network::Find("game")->IsOpen());
  ASSERT_TRUE(WaitFor("close"));
  const auto close = recorder.Of("close");
  ASSERT_EQ(close.size(), 1u);
  const std::string reason = close[0].reason.value_or("");
  EXPECT_THAT(reason, testing::StartsWith("0/Exception:"));
  EXPECT_THAT(reason, testing::EndsWith("over the limit of 100000 bytes"));
  // At most the limit plus what one read brings (64 KiB) was held.
  const auto got = recorder.Of("message");
  EXPECT_GT(got.size(), 0u);
  EXPECT_LE(got.size(), (100000 + 65536) / 1000 + 1);
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i].body, Bytes(1000, static_cast<uint8_t>(i)));
  EXPECT_EQ(recorder.events.back().kind, "close");
}

// What waiting messages count against "netMaxUndeliveredBytes" is what they hold on the
// heap (a flood of empty frames must not fit far more messages than the budget says).
TEST_F(NetworkTest, UndeliveredMessagesCountWhatTheyHold) {
  for (size_t bodySize : {size_t{0}, size_t{1000}}) {
    SCOPED_TRACE(bodySize);
    auto backlog = std::make_shared<std::atomic<size_t>>(0);
    const size_t before = mallinfo2().uordblks;
    for (int batch = 0; batch < 20; ++batch) {
      std::vector<Bytes> bodies(1000, Bytes(bodySize, 1));
      Network::EnqueueMessages("game", backlog, bodies);
    }
    const size_t held = mallinfo2().uordblks - before;  // zero under a sanitizer's allocator
    EXPECT_GE(backlog->load(), held * 9 / 10) << "held " << held;
    GameThreadQueue::Update();  // a frame budget, not a drain: run until all are delivered
    ASSERT_TRUE(PumpUntil([&] { return GameThreadQueue::Pending() == 0; }));
    EXPECT_EQ(backlog->load(), 0u);
    EXPECT_EQ(recorder.Count("message"), 20000u);
    recorder.events.clear();
  }
}

// Messages that never run (the queue is shut down under them) still give back what
// they held: their batch is released and the backlog count returns to zero.
TEST_F(NetworkTest, DroppedMessagesReleaseTheirBatch) {
  auto backlog = std::make_shared<std::atomic<size_t>>(0);
  std::vector<Bytes> bodies(100, Bytes(500, 3));
  Network::EnqueueMessages("game", backlog, bodies);
  EXPECT_GT(backlog->load(), 100u * 500);
  GameThreadQueue::Shutdown();
  EXPECT_EQ(backlog->load(), 0u);
  GameThreadQueue::Init();
  GameThreadQueue::Update();
  EXPECT_EQ(recorder.Count("message"), 0u);
}

// A client or a posted event may outlive the hub it belonged to (a socket left behind by
// Shutdown, an event still queued): what it raises or delivers then reaches nobody.
TEST_F(NetworkTest, EventsOfAHubThatIsGoneReachNoScript) {
  Network::Shutdown();
  auto hub = std::make_shared<GameHost::NetworkHub>();
  int calls = 0;
  const GameHost::NetworkHub::ScriptLookup lookup = [&calls] {
    GameHost::NetworkHub::ScriptFunctions f;
    f.event = [&calls](const GameHost::NetworkHub::EventCall&) { ++calls; };
    f.message = [&calls](std::span<const uint8_t>) { ++calls; };
    return f;
  };
  hub->Init(lookup);
  auto sink = hub->EventSinkFor("game");
  sink.onEvent(SocketEvent::Open, std::nullopt);  // posted while the hub lives
  std::vector<Bytes> bodies{Text("one")};
  sink.onMessages(std::make_shared<std::atomic<size_t>>(0), bodies);
  hub->Shutdown();
  hub.reset();
  sink.onEvent(SocketEvent::Close, "0/late");  // raised after it is gone
  std::vector<Bytes> late{Text("two")};
  sink.onMessages(std::make_shared<std::atomic<size_t>>(0), late);
  GameThreadQueue::Update();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(GameThreadQueue::Pending(), 0u);
}

// Each hub keeps its own connections and history: the facade's next hub after a
// Shutdown starts empty.
TEST_F(NetworkTest, ShutdownLeavesTheNextHubEmpty) {
  RaiseClose("before");
  GameThreadQueue::Update();
  ASSERT_NE(Network::GetDisconnectMessage(), "");
  RefusingPort refusing;
  Network::Connect("127.0.0.1", refusing.port(), "game");
  ASSERT_NE(Network::Find("game"), nullptr);
  Network::Shutdown();
  EXPECT_EQ(Network::GetDisconnectMessage(), "");
  EXPECT_EQ(Network::Find("game"), nullptr);
  EXPECT_EQ(Network::StartTime(), 0);
}

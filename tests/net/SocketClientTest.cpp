// The socket client on the real loopback stack.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <regex>

#include "NetTestSupport.h"
#include "net/SocketClient.h"

using namespace nettest;
using GameHost::SocketClient;

namespace {

class SocketClientTest : public NetFixture {
 protected:
  std::shared_ptr<SocketClient> Connect(const std::string& host, int32_t port, const std::string& name = "game") {
    auto c = std::make_shared<SocketClient>(name, Network::Hub().EventSinkFor(name));
    c->Init();
    c->ConnectServer(host, port);
    return c;
  }
  bool WaitFor(const std::string& kind, size_t count = 1) {
    return PumpUntil([&] { return recorder.Count(kind) >= count; });
  }
};

}  // namespace

TEST_F(SocketClientTest, ConnectsToDottedAddressAndTraces) {
  LoopbackServer server(EchoSession);
  testing::internal::CaptureStdout();
  auto c = Connect("127.0.0.1", server.port());
  ASSERT_TRUE(WaitFor("open"));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("===> LOG NET:Connect to server 127.0.0.1:" + std::to_string(server.port()) + "\n"),
            std::string::npos);
  EXPECT_NE(out.find("===> LOG NET:OnConnect, begin read\n"), std::string::npos);
  EXPECT_TRUE(c->IsOpen());
  EXPECT_EQ(recorder.events[0].server, "game");
  EXPECT_FALSE(recorder.events[0].hasReason);
  EXPECT_EQ(c->RemoteEndpoint()->port(), server.port());
  c->Close(1000, "disconnect");
}

TEST_F(SocketClientTest, ConnectsToLocalhostOverIPv4) {
  LoopbackServer server(EchoSession);  // listens on 127.0.0.1 only
  auto c = Connect("localhost", server.port());
  ASSERT_TRUE(WaitFor("open"));
  EXPECT_EQ(Network::GetEndPointAddress(c->RemoteEndpoint()), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(c->Host(), "localhost");
  c->Close(1000, "disconnect");
}

// The options of the connected socket, read through the descriptor that the text
// form names: IPv4, no-delay, five-second send and receive time-outs.
TEST_F(SocketClientTest, SocketIsIPv4WithNoDelayAndTimeouts) {
  LoopbackServer server(SilentSession);
  auto c = Connect("localhost", server.port());
  ASSERT_TRUE(WaitFor("open"));
  std::smatch m;
  const std::string text = c->ToString();
  ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(^TcpClient\[fd (\d+)\])"))) << text;
  const int fd = std::stoi(m[1]);

  sockaddr_storage local{};
  socklen_t len = sizeof local;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len), 0);
  EXPECT_EQ(local.ss_family, AF_INET);
  int noDelay = 0;
  len = sizeof noDelay;
  ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &len), 0);
  EXPECT_NE(noDelay, 0);
  for (int option : {SO_SNDTIMEO, SO_RCVTIMEO}) {
    timeval tv{};
    len = sizeof tv;
    ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, option, &tv, &len), 0);
    EXPECT_EQ(tv.tv_sec * 1000 + tv.tv_usec / 1000, 5000) << "option " << option;
  }
  c->Close(1000, "disconnect");
}

TEST(SocketClientAddressTest, FirstIPv4InListOrderIsChosen) {
  using asio::ip::make_address;
  EXPECT_EQ(SocketClient::FirstIPv4({make_address("::1"), make_address("10.1.2.3"), make_address("127.0.0.1")})
                ->to_string(),
            "10.1.2.3");
  EXPECT_FALSE(SocketClient::FirstIPv4({make_address("::1"), make_address("fe80::1")}));
}

TEST_F(SocketClientTest, RefusedConnectGivesOneErrorAndNoClose) {
  RefusingPort refusing;
  const uint16_t port = refusing.port();
  auto c = Connect("127.0.0.1", port);
  ASSERT_TRUE(WaitFor("error"));
  PumpFor(100);
  ASSERT_EQ(recorder.events.size(), 1u);
  EXPECT_TRUE(recorder.events[0].hasReason);
  EXPECT_FALSE(recorder.events[0].reason);
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error,
                                    "[SERVER game] Connect 127.0.0.1:" + std::to_string(port) + " failed"));
  EXPECT_FALSE(c->IsOpen());
  // The failed client keeps no socket and no buffers, only its address.
  EXPECT_FALSE(c->HasSocket());
  EXPECT_FALSE(c->HoldsReceiveBuffers());
  EXPECT_EQ(c->ToString().rfind("(Null Connection)(127.0.0.1:" + std::to_string(port) + ")<WAIT_HEAD|", 0), 0u)
      << c->ToString();
}

// ConnectServer again on the same client while its workers report the failures of the
// connects before: the target is written and read under the connection's lock (the
// TSan build checks it), and every failure names a target that was asked for.
TEST_F(SocketClientTest, ReconnectingOneClientWhileItsFailuresAreReported) {
  RefusingPort first, second;
  const uint16_t ports[] = {first.port(), second.port()};
  auto c = Connect("127.0.0.1", ports[0]);
  for (int i = 1; i <= 20; ++i) c->ConnectServer("127.0.0.1", ports[i % 2]);
  ASSERT_TRUE(WaitFor("error"));
  PumpFor(200);
  EXPECT_EQ(c->Host(), "127.0.0.1");
  EXPECT_EQ(c->Port(), ports[0]);
  const std::regex failure(R"(\[SERVER game\] Connect 127\.0\.0\.1:(\d+) failed)");
  int failures = 0;
  for (const auto& entry : engine::Log::Entries()) {
    std::smatch m;
    if (!std::regex_search(entry.text, m, failure)) continue;
    ++failures;
    const int port = std::stoi(m[1]);
    EXPECT_TRUE(port == ports[0] || port == ports[1]) << entry.text;
  }
  EXPECT_GE(failures, 1);
}

TEST_F(SocketClientTest, ServerCloseGivesOneCloseEvent) {
  LoopbackServer server([](tcp::socket s) -> asio::awaitable<void> {
    co_await WriteAll(s, MakeFrame(Text("bye")));
    s.close();
  });
  auto c = Connect("127.0.0.1", server.port());
  ASSERT_TRUE(WaitFor("close"));
  PumpFor(50);
  ASSERT_EQ(recorder.events.size(), 3u);
  EXPECT_EQ(recorder.events[0].kind, "open");
  EXPECT_EQ(recorder.events[1].body, Text("bye"));
  EXPECT_EQ(recorder.events[2].reason, "0/bytesRead < 1");
  EXPECT_FALSE(c->IsOpen());
  EXPECT_TRUE(PumpUntil(
      [] { return engine::Log::Contains(engine::LogLevel::Warning, "closed by the server(bytesRead < 1), Distype=Disconnect"); }));

  // A send afterwards is dropped with a warning and raises nothing.
  engine::Log::ClearEntries();
  c->Send(Text("late"));
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Warning, "Client (Null Connection)(127.0.0.1:"));
  EXPECT_TRUE(engine::Log::Contains("not connected"));
  PumpFor(20);
  EXPECT_EQ(recorder.events.size(), 3u);
}

TEST_F(SocketClientTest, DisconnectWhileReadingGivesTwoCloses) {
  LoopbackServer server(SilentSession);
  auto c = Connect("127.0.0.1", server.port());
  ASSERT_TRUE(WaitFor("open"));
  c->Close(1000, "disconnect");
  ASSERT_TRUE(WaitFor("close", 2));
  auto closes = recorder.Of("close");
  EXPECT_EQ(closes[0].reason, "1000/disconnect");
  EXPECT_EQ(closes[1].reason.value().rfind("0/Exception:", 0), 0u) << *closes[1].reason;
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Warning, "Closed "));
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Warning, " : 1000/disconnect"));
  // The worker logs this after raising the close, so it may come a moment later.
  EXPECT_TRUE(PumpUntil([] { return engine::Log::Contains(engine::LogLevel::Warning, "), Distype=Exception"); }));
}

TEST_F(SocketClientTest, TextFormAndDump) {
  LoopbackServer server(SilentSession);
  auto c = std::make_shared<SocketClient>("game", Network::Hub().EventSinkFor("game"));
  c->Init();
  EXPECT_EQ(c->ToString().rfind("(Null Connection)(:0)<WAIT_HEAD|", 0), 0u) << c->ToString();
  c->ConnectServer("127.0.0.1", server.port());
  ASSERT_TRUE(WaitFor("open"));
  const std::string port = std::to_string(server.port());
  EXPECT_TRUE(std::regex_match(c->ToString(), std::regex(R"(TcpClient\[fd \d+\]\(127\.0\.0\.1:)" + port + R"(\)<WAIT_HEAD\|\d+>)")))
      << c->ToString();
  EXPECT_TRUE(std::regex_match(c->Dump(), std::regex(R"(TcpClient.*\nclient\.ReceiveBufferSize:\d+\nclient\.SendBufferSize:\d+\n)")))
      << c->Dump();
  c->Close(1000, "disconnect");
  EXPECT_EQ(c->ToString().rfind("(Null Connection)(127.0.0.1:" + port + ")", 0), 0u);
  EXPECT_NE(c->Dump().find("client.ReceiveBufferSize:none\n"), std::string::npos);
}

TEST_F(SocketClientTest, FramesGoOutWholeAndInOrder) {
  LoopbackServer server(EchoSession);
  auto c = Connect("127.0.0.1", server.port());
  ASSERT_TRUE(WaitFor("open"));
  // Sizes from empty to the largest frame, sent back to back without waiting.
  std::vector<Bytes> sent;
  for (size_t i = 0; i < 60; ++i) {
    Bytes body((i * 7919) % 65527, static_cast<uint8_t>(i));
    if (i == 59) body.resize(65526);
    c->Send(body);
    sent.push_back(body);
  }
  ASSERT_TRUE(WaitFor("message", sent.size()));
  auto got = recorder.Of("message");
  ASSERT_EQ(got.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(got[i].body, sent[i]) << "frame " << i;
  c->Close(1000, "disconnect");
}

// Three frames (an empty body, a body full of marker bytes, a non-zero time stamp)
// written in two pieces cut at every byte position, with a pause between the pieces
// so that they arrive as separate reads; the second piece mostly holds several frames.
TEST_F(SocketClientTest, FramesCutAtEveryPositionArriveWhole) {
  const std::vector<Bytes> bodies = {Text("first"), {}, Bytes(40, 0x4D)};
  const Bytes stream = Concat({MakeFrame(bodies[0]), MakeFrame(bodies[1]), MakeFrame(bodies[2], 0x01020304)});
  LoopbackServer server([&stream](tcp::socket s) -> asio::awaitable<void> {
    s.set_option(tcp::no_delay(true));
    for (size_t cut = 1; cut < stream.size(); ++cut) {
      const Bytes head(stream.begin(), stream.begin() + cut), tail(stream.begin() + cut, stream.end());
      co_await WriteAll(s, head);
      co_await Sleep(s, 2);
      co_await WriteAll(s, tail);
    }
    co_await DrainUntilClosed(s);
  });
  auto c = Connect("127.0.0.1", server.port());
  const size_t cuts = stream.size() - 1;
  ASSERT_TRUE(WaitFor("message", 3 * cuts));
  PumpFor(20);
  auto got = recorder.Of("message");
  ASSERT_EQ(got.size(), 3 * cuts);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].body, bodies[i % 3]) << "cut at " << i / 3 + 1;
  EXPECT_EQ(recorder.Count("close"), 0u);
  EXPECT_TRUE(c->IsOpen());
  c->Close(1000, "disconnect");
}

// A read that starts with a wrong marker pair: both errors are logged, the pair is
// dropped, nothing reaches the scripts and the connection stays open; the next read
// resumes at the byte after the pair.
TEST_F(SocketClientTest, WrongMarkersDropThePairAndTheNextReadResumes) {
  LoopbackServer server([](tcp::socket s) -> asio::awaitable<void> {
    const Bytes first = Concat({Text("XY"), MakeFrame(Text("one"))});
    co_await WriteAll(s, first);
    co_await ReadFrame(s);  // the client has dealt with the first read
    co_await WriteAll(s, MakeFrame(Text("two")));
    co_await DrainUntilClosed(s);
  });
  auto c = Connect("127.0.0.1", server.port());
  ASSERT_TRUE(WaitFor("open"));
  ASSERT_TRUE(PumpUntil([] { return engine::Log::Contains(engine::LogLevel::Error, "Header is null"); }));
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "Invalid msg header"));
  PumpFor(20);
  EXPECT_EQ(recorder.events.size(), 1u);  // the open only
  EXPECT_TRUE(c->IsOpen());

  c->Send(Text("go on"));
  ASSERT_TRUE(WaitFor("message", 2));
  PumpFor(20);
  auto got = recorder.Of("message");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].body, Text("one"));
  EXPECT_EQ(got[1].body, Text("two"));
  EXPECT_EQ(recorder.Count("close"), 0u);
  c->Close(1000, "disconnect");
}

TEST_F(SocketClientTest, TooLongBodyPutsNothingOnTheWire) {
  LoopbackServer server(EchoSession);
  auto c = Connect("127.0.0.1", server.port());
  ASSERT_TRUE(WaitFor("open"));
  c->Send(Bytes(65527, 1));
  c->Send(Text("after"));
  ASSERT_TRUE(WaitFor("message"));
  PumpFor(50);
  ASSERT_EQ(recorder.Count("message"), 1u);  // the echo server saw only the second frame
  EXPECT_EQ(recorder.Of("message")[0].body, Text("after"));
  EXPECT_TRUE(c->IsOpen());
  c->Close(1000, "disconnect");
}

TEST_F(SocketClientTest, ConnectStartFailureClosesWithNoReason) {
  auto c = Connect("127.0.0.1", 70000);  // the port cannot be used
  ASSERT_TRUE(WaitFor("close"));
  EXPECT_EQ(recorder.events[0].reason, "1000/No reason");
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "port 70000 is out of range"));
  PumpFor(20);
  EXPECT_EQ(recorder.events.size(), 1u);
}

TEST_F(SocketClientTest, DestoryClosesWithDestroy) {
  LoopbackServer server(SilentSession);
  auto c = Connect("127.0.0.1", server.port());
  ASSERT_TRUE(WaitFor("open"));
  c->Destory();
  ASSERT_TRUE(WaitFor("close", 2));
  EXPECT_EQ(recorder.Of("close")[0].reason, "0/Destroy");
  EXPECT_THROW(c->Send(Text("x")), std::logic_error);  // its buffers are gone
}

// The game thread closes while a worker reassembles a flood of frames: the reset of the
// reassembly state waits for the chunk in hand (the ThreadSanitizer build shows a race
// otherwise), and each close still reports once and leaves no socket.
TEST_F(SocketClientTest, CloseWhileReassemblingIsSerialised) {
  LoopbackServer server([](tcp::socket s) -> asio::awaitable<void> {
    Bytes chunk;
    for (int i = 0; i < 200; ++i) {
      Bytes f = MakeFrame(Bytes(static_cast<size_t>(i % 7), 1));
      chunk.insert(chunk.end(), f.begin(), f.end());
    }
    for (;;) {
      auto [ec, n] = co_await asio::async_write(s, asio::buffer(chunk), kTuple);
      if (ec) co_return;
    }
  });
  for (int round = 0; round < 5; ++round) {
    const std::string name = "game" + std::to_string(round);  // a late close of the last round is told apart
    auto closes = [&] {
      std::vector<Event> mine;
      for (const auto& e : recorder.Of("close"))
        if (e.server == name) mine.push_back(e);
      return mine;
    };
    auto c = Connect("127.0.0.1", server.port(), name);
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("message") > 1000; }));
    c->Close(1000, "disconnect");
    EXPECT_FALSE(c->HasSocket());
    ASSERT_TRUE(PumpUntil([&] { return !closes().empty(); }));
    EXPECT_EQ(closes()[0].reason, "1000/disconnect");
    recorder.events.clear();
  }
}

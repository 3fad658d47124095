// The demo game server answers the demo messages through the host's connection.
#include <gtest/gtest.h>

#include "../../tools/demoserver/DemoProtocol.h"
#include "DemoServerProcess.h"
#include "NetTestSupport.h"

using namespace nettest;

TEST(DemoServerTest, LoginEchoAndPushes) {
  DemoServerProcess server(GH_BINARY_DIR "/demoserver");
  EventRecorder recorder;
  GameHost::GameThreadQueue::Init();
  Network::Init(recorder.Lookup());
  Network::Connect("127.0.0.1", server.port(), "game");
  ASSERT_TRUE(PumpUntil([&] { return recorder.Count("open") == 1; }));

  Network::Send("game", demo::BodyWriter(demo::kLogin).String("alice").U32(7).bytes());
  // The login brings two messages: the reply, then a push that nobody asked for.
  ASSERT_TRUE(PumpUntil([&] { return recorder.Count("message") == 2; }));
  auto m = recorder.Of("message");
  EXPECT_EQ(m[0].body, demo::BodyWriter(demo::kLoginReply).I32(0).U32(10007).String("welcome, alice").bytes());
  demo::BodyReader push(m[1].body);
  EXPECT_EQ(push.U16(), demo::kServerPush);

  const Bytes echoBody = demo::BodyWriter(demo::kEcho).String2("abc").bytes();
  Network::Send("game", echoBody);
  ASSERT_TRUE(PumpUntil([&] { return recorder.Count("message") == 3; }));
  // The whole body is compared, so the echo must also return the message id unchanged.
  EXPECT_EQ(recorder.Of("message")[2].body, echoBody);

  Network::Send("game", demo::BodyWriter(demo::kPushRequest).U32(1000).U16(100).bytes());
  // Three messages came before, so the 1000 requested pushes bring the count to 1003.
  ASSERT_TRUE(PumpUntil([&] { return recorder.Count("message") == 1003; }));
  auto all = recorder.Of("message");
  for (size_t i = 3; i < all.size(); ++i) {
    ASSERT_EQ(all[i].body.size(), 100u);
    demo::BodyReader r(all[i].body);
    ASSERT_EQ(r.U16(), demo::kServerPush);
    // The requested pushes are numbered from 1 in order of arrival: index 3 carries 1 and index
    // 1002 carries 1000.
    ASSERT_EQ(r.U32(), i - 2);
  }

  // The network goes down while recorder still exists, because the functions from Lookup() hold a
  // pointer to it.
  Network::Shutdown();
  GameHost::GameThreadQueue::Shutdown();
}

// The scripts' side of the facade: the bound class and the two script functions.
#include <gtest/gtest.h>

#include "NetTestSupport.h"
#include "binding/Binding.h"
#include "net/NetworkBinding.h"

using namespace nettest;

namespace {

// Both functions record each call as one string for the tests to compare. select('#', ...) also
// counts trailing nils, so an event called with an explicit nil reason becomes "game|error|nil#3",
// while one called with no reason at all becomes "game|open#2". A body is stored as type, length
// and content, which shows what kind of value the script received.
constexpr const char* kScriptHandlers = R"(
  NetworkMgr = { events = {}, bodies = {} }
  function NetworkMgr.EID_NETWORK_EVENT(...)
    local args = { n = select('#', ...), ... }
    local text = args[1] .. "|" .. args[2]
    if args.n > 2 then text = text .. "|" .. tostring(args[3]) end
    table.insert(NetworkMgr.events, text .. "#" .. args.n)
  end
  function NetworkMgr.EID_NETWORK_MESSAGE(bytes, extra)
    assert(extra == nil, "the message function gets the body only")
    table.insert(NetworkMgr.bodies, type(bytes) .. ":" .. #bytes .. ":" .. tostring(bytes))
  end
)";

class NetworkScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::ClearEntries();
    GameHost::BindNetwork(lua);
    GameHost::GameThreadQueue::Init();
  }
  // Runs before the members are destroyed, so the network and the queue are both shut down while
  // the Lua state they may call into still exists.
  void TearDown() override {
    Network::Shutdown();
    GameHost::GameThreadQueue::Shutdown();
  }
  template <class R>
  R Eval(const std::string& expr) {
    return lua.DoString<R>("return " + expr);
  }
  // Count("events") evaluates "return #NetworkMgr.events", so it needs kScriptHandlers loaded
  // first.
  int Count(const char* list) { return Eval<int>(std::string("#NetworkMgr.") + list); }
  binding::LuaState lua;
};

}  // namespace

TEST_F(NetworkScriptTest, ScriptsConnectSendAndReceive) {
  LoopbackServer server(EchoSession);
  lua.DoString(kScriptHandlers);
  // The handlers are loaded before this call because Init already looks the two functions up and
  // logs an error for each one it can't find.
  Network::Init(GameHost::NetworkScriptLookup(lua));
  lua.DoString("Network.Connect('127.0.0.1', " + std::to_string(server.port()) + ", 'game')");
  ASSERT_TRUE(PumpUntil([&] { return Count("events") == 1; }));
  EXPECT_EQ(Eval<std::string>("NetworkMgr.events[1]"), "game|open#2");

  lua.DoString("Network.Send('game', 'as text')");
  ASSERT_TRUE(PumpUntil([&] { return Count("bodies") == 1; }));
  // The script sent a Lua string, but the echoed body comes back as userdata; 7 is the length of
  // "as text".
  EXPECT_EQ(Eval<std::string>("NetworkMgr.bodies[1]"), "userdata:7:as text");
  EXPECT_EQ(Eval<std::string>("Network.GetServerAddress('game')"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(Eval<std::string>("Network.GetClientAddress('game')"), Network::GetClientAddress("game"));
  EXPECT_NE(Network::GetClientAddress("game"), Network::GetServerAddress("game"));
  EXPECT_EQ(Eval<std::string>("Network.GetClientAddress('nobody')"), "");
  EXPECT_NE(Eval<std::string>("Network.Dump()").find("client.ReceiveBufferSize:"), std::string::npos);

  lua.DoString("Network.Disconnect('game')");
  ASSERT_TRUE(PumpUntil([&] { return Count("events") == 2; }));
  EXPECT_EQ(Eval<std::string>("NetworkMgr.events[2]"), "game|close|1000/disconnect#3");
  PumpFor(50);  // the aborted read of the dropped client reports nothing
  EXPECT_EQ(Count("events"), 2);
  EXPECT_NE(Eval<std::string>("Network.GetDisconnectMessage()").find("index:1, "), std::string::npos);
}

// The third argument is passed even though it is nil, hence the count of 3 in the recorded text.
TEST_F(NetworkScriptTest, ConnectFailureGivesErrorWithNilReason) {
  lua.DoString(kScriptHandlers);
  Network::Init(GameHost::NetworkScriptLookup(lua));
  RefusingPort refusing;
  lua.DoString("Network.Connect('127.0.0.1', " + std::to_string(refusing.port()) + ", 'game')");
  ASSERT_TRUE(PumpUntil([&] { return Count("events") == 1; }));
  EXPECT_EQ(Eval<std::string>("NetworkMgr.events[1]"), "game|error|nil#3");
}

TEST_F(NetworkScriptTest, EnqueueEventFromScripts) {
  lua.DoString(kScriptHandlers);
  Network::Init(GameHost::NetworkScriptLookup(lua));
  // Kind 3 arrives as "close" with the fourth argument as its reason, kind 4 hands the fifth
  // argument to the message function, and 99 reaches neither function.
  lua.DoString(R"(
    Network.EnqueueEvent('x', nil, 3, 'by script', nil)
    Network.EnqueueEvent('x', nil, 4, nil, 'body')
    Network.EnqueueEvent('x', nil, 99, nil, nil)
    local n = Network.New()
    assert(n ~= nil)
  )");
  GameHost::GameThreadQueue::Update();
  EXPECT_EQ(Eval<std::string>("NetworkMgr.events[1]"), "x|close|by script#3");
  EXPECT_EQ(Eval<std::string>("NetworkMgr.bodies[1]"), "userdata:4:body");
  // One entry, from the close alone: the message went to the other list and kind 99 left no trace.
  EXPECT_EQ(Count("events"), 1);
}

TEST_F(NetworkScriptTest, MissingFunctionsAreReportedAndSkipped) {
  Network::Init(GameHost::NetworkScriptLookup(lua));  // no NetworkMgr at all
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "NetworkMgr.EID_NETWORK_EVENT"));
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "NetworkMgr.EID_NETWORK_MESSAGE"));
  lua.DoString("Network.EnqueueEvent('x', nil, 1, nil, nil)");
  GameHost::GameThreadQueue::Update();  // nothing to call, nothing fails
}

TEST_F(NetworkScriptTest, ScriptErrorIsLoggedByTheQueueAndLaterEventsArrive) {
  lua.DoString(kScriptHandlers);
  // The wrapper keeps the recording function in a local and calls it only after the check, so a
  // failing call leaves no entry. It always forwards three arguments, so the recorded count is 3
  // whatever the caller passed.
  lua.DoString(R"(
    local record = NetworkMgr.EID_NETWORK_EVENT
    function NetworkMgr.EID_NETWORK_EVENT(name, kind, reason)
      if reason == 'boom' then error('handler failed') end
      record(name, kind, reason)
    end
  )");
  Network::Init(GameHost::NetworkScriptLookup(lua));
  lua.DoString("Network.EnqueueEvent('x', nil, 3, 'boom', nil) Network.EnqueueEvent('x', nil, 3, 'fine', nil)");
  // A single Update runs both events: the error from the first is caught and logged, and the
  // second is still delivered.
  GameHost::GameThreadQueue::Update();
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "GameThreadQueue receive a exception."));
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "handler failed"));
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "stack=stack traceback:"));
  EXPECT_EQ(Count("events"), 1);
  EXPECT_EQ(Eval<std::string>("NetworkMgr.events[1]"), "x|close|fine#3");
}

TEST_F(NetworkScriptTest, ClosedStateGetsNoCalls) {
  lua.DoString(kScriptHandlers);
  // The lookup is made while the state is open and used only after Close, so it has to notice the
  // closed state when Init calls it.
  const Network::ScriptLookup lookup = GameHost::NetworkScriptLookup(lua);
  lua.Close();
  Network::Init(lookup);  // the lookup finds no state: no functions, no crash
  Network::EnqueueEvent("x", nullptr, 1, std::nullopt, {});
  // There is nothing to compare here; the test passes if Init, the queued event and this update
  // all finish without failing.
  GameHost::GameThreadQueue::Update();
}

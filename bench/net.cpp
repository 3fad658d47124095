// Server connection throughput.
//   Messages_*: messages per second from the demo server into the Lua message
//   function, which parses each 100-byte body with LuaPacket.ParsePacket, against a
//   plain-Lua client on LuaSocket doing the same framing and parsing in Lua.
//   Reassembly_*: cutting 100-byte-body frames out of 64 KiB chunks, against a
//   plain memcpy of the same bytes (frames/s and bytes/s).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../tests/net/DemoServerProcess.h"
#include "binding/Binding.h"
#include "core/GameThreadQueue.h"
#include "engine/base/Log.h"
#include "engine/base/Settings.h"
#include "net/FrameAssembler.h"
#include "net/Network.h"
#include "net/NetworkBinding.h"
#include "packet/PacketHelper.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A frame here is a 10-byte head plus this body, 110 bytes. FrameStream writes the length into a
// single byte, so this value has to stay at 255 or less.
constexpr size_t kBody = 100;
// Not a multiple of the 110-byte frame: 595 frames fill 65450 bytes, so the first chunk ends 86
// bytes into frame 596. The assembler therefore has to carry a partial frame from one call to the
// next.
constexpr size_t kChunk = 65536;

Bytes FrameStream(size_t frames) {
  Bytes out;
  out.reserve(frames * (kBody + 10));
  for (size_t i = 0; i < frames; ++i) {
    // Two marker bytes, four zero bytes, then the body length as four bytes with the highest
    // first. The Lua client below reads the same layout, taking the length from bytes 7 to 10.
    const uint8_t head[10] = {0x4D, 0x5A, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(kBody)};
    out.insert(out.end(), head, head + 10);
    // The value wraps at 256, and each frame starts one higher than the frame before, so
    // neighbouring bodies differ.
    for (size_t j = 0; j < kBody; ++j) out.push_back(static_cast<uint8_t>(i + j));
  }
  return out;
}

// Built on the first call and then shared, so both Reassembly benchmarks walk identical bytes and
// the build happens once.
const Bytes& Stream() {
  static const Bytes stream = FrameStream(40000);  // about 4.4 MB
  return stream;
}

void Reassembly_Frames(benchmark::State& state) {
  const Bytes& stream = Stream();
  size_t frames = 0;
  for (auto _ : state) {
    // A new assembler for each pass starts with no leftover bytes. The stream ends on a frame
    // boundary, so a pass needs nothing from the one before.
    GameHost::FrameAssembler assembler;
    for (size_t at = 0; at < stream.size(); at += kChunk) {
      // The last chunk is short: 4,400,000 bytes make 67 full chunks and one of 9088 bytes.
      const size_t n = std::min(kChunk, stream.size() - at);
      assembler.OnReceive(stream.data() + at, n, [&](Bytes&& body) {
        benchmark::DoNotOptimize(body.data());
        ++frames;
      });
    }
  }
  // The callback adds to frames across all iterations, so the total is not multiplied by the
  // iteration count as the bytes are.
  state.SetItemsProcessed(static_cast<int64_t>(frames));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(Reassembly_Frames)->Unit(benchmark::kMillisecond);

void Reassembly_MemcpyPeer(benchmark::State& state) {
  const Bytes& stream = Stream();
  // Allocated outside the timed loop, so the peer measures copying alone.
  std::vector<uint8_t> target(stream.size());
  for (auto _ : state) {
    for (size_t at = 0; at < stream.size(); at += kChunk) {
      const size_t n = std::min(kChunk, stream.size() - at);
      std::memcpy(target.data() + at, stream.data() + at, n);
    }
    benchmark::DoNotOptimize(target.data());
    // Makes the compiler treat the copied bytes as read, so it can't drop the copies as dead
    // stores.
    benchmark::ClobberMemory();
  }
  // 4,400,000 / 110 gives 40000 frames a pass, the unit Reassembly_Frames counts in.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (stream.size() / (kBody + 10))));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(Reassembly_MemcpyPeer)->Unit(benchmark::kMillisecond);

constexpr int kMessages = 20000;

// Started by the first benchmark that asks and shared by the later ones. The program is looked up
// beside the running executable, so the working directory doesn't matter.
nettest::DemoServerProcess& Server() {
  static nettest::DemoServerProcess server(
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "demoserver").string());
  return server;
}

// The host: socket threads reassemble, the game-thread queue delivers each body to
// NetworkMgr.EID_NETWORK_MESSAGE, which parses it.
void Messages_HostParsePacket(benchmark::State& state) {
  // Google Benchmark may call this function several times, for each Arg and while it settles the
  // iteration count. The flag keeps the two declarations to one per process.
  static bool registered = false;
  if (!registered) {
    GameHost::PacketHelper::PktAddInterface(1005, "void server_push(uint32 seq, string text)");
    GameHost::PacketHelper::PktAddInterface(1006, "void push_request(uint32 count, uint16 size)");
    registered = true;
  }
  binding::LuaState lua;
  GameHost::BindNetwork(lua);
  // Arg 1: the generated per-message packet code; 0: the C++ walk alone.
  engine::Settings::SetValue("packetGeneratedCode", state.range(0));
  GameHost::PacketHelper::Register(lua);
  // Back to 1, so the value chosen for this run does not outlast the Register call.
  engine::Settings::SetValue("packetGeneratedCode", 1);
  lua.DoString(R"(
    NetworkMgr = {}
    received, opened, lastSeq = 0, 0, 0
    function NetworkMgr.EID_NETWORK_EVENT(name, kind) if kind == "open" then opened = 1 end end
    function NetworkMgr.EID_NETWORK_MESSAGE(bytes)
      local t = LuaPacket.ParsePacket(bytes)
      lastSeq = t.seq
      received = received + 1
    end
  )");
  // The queue is up before the network starts, and the handlers above exist before Connect. The
  // open event reaches Lua through Update, which is why the wait below keeps calling it.
  GameHost::GameThreadQueue::Init();
  Network::Init(GameHost::NetworkScriptLookup(lua));
  lua.DoString("Network.Connect('127.0.0.1', " + std::to_string(Server().port()) + ", 'bench')");
  // Reads a Lua global as a number, with nil giving 0. The pop leaves the stack level, so polling
  // in a loop does not grow it.
  auto global = [&](const char* name) {
    lua_getglobal(lua, name);
    const double v = lua_tonumber(lua, -1);
    lua_pop(lua, 1);
    return v;
  };
  while (global("opened") == 0) GameHost::GameThreadQueue::Update();

  for (auto _ : state) {
    // The counter is cleared in the same chunk, ahead of the send, so no reply to this request can
    // be counted and then wiped. One request asks for all 20000 messages.
    lua.DoString("received = 0 Network.Send('bench', LuaPacket.BuildPacket(1006, {count = " +
                 std::to_string(kMessages) + ", size = 100}))");
    // A frame loop in fast motion: run the queue, and rest a moment when it was empty
    // rather than spinning on its lock against the socket threads.
    for (double seen = 0, now; (now = global("received")) < kMessages; seen = now) {
      if (now == seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
      GameHost::GameThreadQueue::Update();
    }
  }
  // Checks the last message parsed: its seq must be 20000 however many iterations ran, so the
  // numbering has to start afresh with each request.
  if (global("lastSeq") != kMessages) state.SkipWithError("messages out of order");
  state.SetItemsProcessed(state.iterations() * kMessages);
  // Both are shut down while lua still exists, because the lookup given to Init was made from it.
  // The next call of this function starts them again.
  Network::Shutdown();
  GameHost::GameThreadQueue::Shutdown();
}
// Wall time, because socket threads do part of the work and the loop sleeps; the main thread's CPU
// time would miss both.
BENCHMARK(Messages_HostParsePacket)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: LuaSocket, the frame read with receive(10) and receive(n), the body
// decoded into the same table in Lua.
constexpr const char* kLuaSocketClient = R"(
  package.cpath = "/usr/lib/x86_64-linux-gnu/lua/5.1/?.so;" .. package.cpath
  package.path = "/usr/share/lua/5.1/?.lua;" .. package.path
  local socket = require("socket")
  local byte, char, sub = string.byte, string.char, string.sub
  local conn = assert(socket.tcp())
  assert(conn:connect("127.0.0.1", PORT))
  conn:setoption("tcp-nodelay", true)

  local function u16(v) return char(math.floor(v / 256) % 256, v % 256) end
  local function u32(v) return u16(math.floor(v / 65536) % 65536) .. u16(v % 65536) end
  local function frame(body) return "MZ" .. u32(0) .. u32(#body) .. body end
  local names = { [1005] = "SERVER_PUSH" }

  local function parse(body)
    local c1, c2 = byte(body, 1, 2)
    local cmd = c1 * 256 + c2
    local t = { MsgId = cmd, MsgStr = names[cmd] }
    local s1, s2, s3, s4, n = byte(body, 3, 7)
    t.seq = ((s1 * 256 + s2) * 256 + s3) * 256 + s4
    t.text = sub(body, 8, 7 + n)
    return t
  end

  function run(count)
    assert(conn:send(frame(u16(1006) .. u32(count) .. u16(100))))
    local last
    for i = 1, count do
      local head = assert(conn:receive(10))
      local m1, m2 = byte(head, 1, 2)
      assert(m1 == 77 and m2 == 90, "bad frame head")
      local l1, l2, l3, l4 = byte(head, 7, 10)
      local len = ((l1 * 256 + l2) * 256 + l3) * 256 + l4
      local body = len > 0 and assert(conn:receive(len)) or ""
      last = parse(body).seq
    end
    return last
  end
)";

void Messages_LuaSocketPeer(benchmark::State& state) {
  // The deleter closes the Lua state on the early returns as well.
  std::unique_ptr<lua_State, void (*)(lua_State*)> L(luaL_newstate(), lua_close);
  luaL_openlibs(L.get());
  // Set before the script is loaded, because its top level connects to PORT straight away.
  lua_pushinteger(L.get(), Server().port());
  lua_setglobal(L.get(), "PORT");
  if (luaL_dostring(L.get(), kLuaSocketClient) != 0) {
    state.SkipWithError(lua_tostring(L.get(), -1));
    return;
  }
  double last = 0;
  for (auto _ : state) {
    lua_getglobal(L.get(), "run");
    lua_pushinteger(L.get(), kMessages);
    if (lua_pcall(L.get(), 1, 1, 0) != 0) {
      state.SkipWithError(lua_tostring(L.get(), -1));
      return;
    }
    last = lua_tonumber(L.get(), -1);
    // Drops the result of run after it is read, so each iteration starts with the same stack.
    lua_pop(L.get(), 1);
  }
  if (last != kMessages) state.SkipWithError("messages out of order");
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(Messages_LuaSocketPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  engine::Log::SetEchoToStderr(false);
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the flags it knows, so whatever remains is a mistyped option
  // and ends the program before anything is measured.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

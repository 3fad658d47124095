// Packet codec speed.
//  - From Lua: LuaPacket.BuildPacket then ParsePacket of a login-like message and of a
//    30-member message (an int32 list of 100, a list of 20 ARRAY structures), against
//    lua-cjson encoding and decoding the same tables and against a plain-Lua big-endian
//    codec of the same layout (LuaJIT's bit library). Two game-sized LuaJIT states (10,000
//    globals, 1,000 more messages, each used once): one with the generated per-message
//    code ("packet_"), one on the C++ walk alone ("walk_", the road before it).
//  - Registration of 2,000 messages, alone and with their generated code compiled; the
//    generated code's memory per message (printed at the end).
//  - The writer and reader alone: 4 KiB buffer4 fields against memcpy of the same bytes.
//  - A field definition line that never matches ("xxx..."), 1 to 64 KiB long, through
//    PktAddField against the backtracking std::regex search of the same pattern (to
//    4 KiB only: it grows with the square of the length). Compare the growth from one
//    length to the next: linear is 4x per step.
#include <cstring>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "BenchRatio.h"
#include "engine/base/Log.h"
#include "engine/base/Settings.h"
#include "packet/GeneratedCodec.h"
#include "packet/PacketHelper.h"
#include "packet/PacketReader.h"
#include "packet/PacketWriter.h"

namespace {

using namespace GameHost;

// ---- definition lines against a backtracking search ----

void BM_FieldLineRe2(benchmark::State& state) {
  const std::string line(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    try {
      PacketHelper::PktAddField(line);
    } catch (const PacketError&) {
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_FieldLineStdRegex(benchmark::State& state) {
  const std::string line(static_cast<size_t>(state.range(0)), 'x');
  const std::regex re(R"((\w*)[ ]+(\w*)\((\w*)\))", std::regex::ECMAScript | std::regex::icase |
                                                       std::regex_constants::__polynomial);
  for (auto _ : state) {
    std::smatch m;
    benchmark::DoNotOptimize(std::regex_search(line, m, re));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_FieldLineRe2)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FieldLineStdRegex)->RangeMultiplier(4)->Range(1 << 10, 1 << 12)->Unit(benchmark::kMillisecond);

// ---- writer and reader against memcpy ----

constexpr size_t kField = 4096;
constexpr int kFields = 15;  // 15 * (4 + 4096) bytes fit the 65536-byte writer

// The field's bytes and the destination both writes go to, at fixed places in one
// page-aligned block. memcpy on some processors slows down several times when the
// destination lies just past the source modulo 4096 (the two then alias in the cache);
// fixed places keep both measurements off that case instead of leaving it to where
// the heap put two blocks.
struct Arena {
  static constexpr size_t kFieldAt = PacketWriter::kDefaultSize + 2048;
  alignas(4096) uint8_t bytes[kFieldAt + kField];
  Arena() {
    for (size_t i = 0; i < kField; ++i) bytes[kFieldAt + i] = static_cast<uint8_t>(i * 7);
  }
};

Arena& TheArena() {
  static auto* arena = new Arena;
  return *arena;
}

std::span<const uint8_t> FieldBytes() { return {TheArena().bytes + Arena::kFieldAt, kField}; }
std::span<uint8_t> Destination() { return {TheArena().bytes, static_cast<size_t>(PacketWriter::kDefaultSize)}; }

void BM_WriterBuffer4(benchmark::State& state) {
  PacketWriter w(Destination());
  const auto field = FieldBytes();
  for (auto _ : state) {
    w.Reset();
    for (int i = 0; i < kFields; ++i) w.WriteBuffer4(field);
    benchmark::DoNotOptimize(w.GetArray().data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kFields * kField);
}

// The payload bytes alone, where the writer puts them (after each 4-byte length).
void BM_MemcpyWrite(benchmark::State& state) {
  uint8_t* out = Destination().data();
  const auto field = FieldBytes();
  for (auto _ : state) {
    for (int i = 0; i < kFields; ++i) std::memcpy(out + i * (kField + 4) + 4, field.data(), kField);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kFields * kField);
}

std::vector<uint8_t> Packet4K() {
  PacketWriter w;
  for (int i = 0; i < kFields; ++i) w.WriteBuffer4(FieldBytes());
  auto bytes = w.Written();
  return {bytes.begin(), bytes.end()};
}

// ReadBuffer4 hands out a new array per field, as the reader's interface says.
void BM_ReaderBuffer4(benchmark::State& state) {
  auto packet = Packet4K();
  PacketReader r;
  for (auto _ : state) {
    r.InitBuffer(packet, 0, static_cast<int32_t>(packet.size()));
    for (int i = 0; i < kFields; ++i) benchmark::DoNotOptimize(r.ReadBuffer4());
  }
  state.SetBytesProcessed(state.iterations() * kFields * kField);
}

// The same bytes copied into storage the caller already has.
void BM_ReaderBuffer4IntoBuffer(benchmark::State& state) {
  auto packet = Packet4K();
  std::vector<uint8_t> out(kField);
  PacketReader r;
  for (auto _ : state) {
    r.InitBuffer(packet, 0, static_cast<int32_t>(packet.size()));
    for (int i = 0; i < kFields; ++i) {
      auto bytes = r.ReadBytes(r.ReadUint32());
      std::memcpy(out.data(), bytes.data(), bytes.size());
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(state.iterations() * kFields * kField);
}

void BM_MemcpyRead(benchmark::State& state) {
  auto packet = Packet4K();
  std::vector<uint8_t> out(kField);
  for (auto _ : state) {
    for (int i = 0; i < kFields; ++i) {
      std::memcpy(out.data(), packet.data() + i * (kField + 4) + 4, kField);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(state.iterations() * kFields * kField);
}

BENCHMARK(BM_WriterBuffer4);
BENCHMARK(BM_MemcpyWrite);
BENCHMARK(BM_ReaderBuffer4);
BENCHMARK(BM_ReaderBuffer4IntoBuffer);
BENCHMARK(BM_MemcpyRead);

// ---- from Lua ----

constexpr const char* kLuaSetup = R"LUA(
package.cpath = "/usr/lib/x86_64-linux-gnu/lua/5.1/?.so;" .. package.cpath
local cjson = require("cjson")
local bit = require("bit")
local band, rshift, lshift, bor = bit.band, bit.rshift, bit.lshift, bit.bor
local char, byte, sub, concat = string.char, string.byte, string.sub, table.concat

-- The messages.
login = {account = "player_0001", zone = 7, token = "0123456789abcdef0123456789abcdef"}
big = {ints = {}, entries = {}}
for i = 1, 10 do big["i" .. i] = -1000 * i end
for i = 1, 6 do big["u" .. i] = 1000 + i end
for i = 1, 4 do big["b" .. i] = i end
for i = 1, 4 do big["s" .. i] = "text_" .. i end
for i = 1, 4 do big["w" .. i] = 3000000000 + i end
for i = 1, 100 do big.ints[i] = i * 12345 - 600000 end
for i = 1, 20 do big.entries[i] = {id = 100000 + i, count = i, name = "entry" .. i} end

-- A plain-Lua big-endian codec of the same layouts.
local function u8(buf, n, v) buf[n + 1] = char(band(v, 255)) return n + 1 end
local function u16(buf, n, v) buf[n + 1] = char(band(rshift(v, 8), 255), band(v, 255)) return n + 1 end
local function u32(buf, n, v)
  if v >= 2147483648 then v = v - 4294967296 end
  buf[n + 1] = char(band(rshift(v, 24), 255), band(rshift(v, 16), 255), band(rshift(v, 8), 255), band(v, 255))
  return n + 1
end
local function str(buf, n, s) buf[n + 1] = char(#s) buf[n + 2] = s return n + 2 end

local function r16(s, p) local a, b = byte(s, p, p + 1) return bor(lshift(a, 8), b), p + 2 end
local function ri32(s, p)
  local a, b, c, d = byte(s, p, p + 3)
  return bor(lshift(a, 24), lshift(b, 16), lshift(c, 8), d), p + 4
end
local function ru32(s, p) local v, q = ri32(s, p) if v < 0 then v = v + 4294967296 end return v, q end
local function rstr(s, p) local n = byte(s, p) return sub(s, p + 1, p + n), p + 1 + n end

function plainEncodeLogin(t)
  local buf, n = {}, 0
  n = u16(buf, n, 1001) n = str(buf, n, t.account) n = u32(buf, n, t.zone) n = str(buf, n, t.token)
  return concat(buf, "", 1, n)
end
function plainDecodeLogin(s)
  local t, p = {}, 1
  t.MsgId, p = r16(s, p) t.MsgStr = "LOGIN"
  t.account, p = rstr(s, p) t.zone, p = ru32(s, p) t.token, p = rstr(s, p)
  return t
end

function plainEncodeBig(t)
  local buf, n = {}, 0
  n = u16(buf, n, 1002)
  for i = 1, 10 do n = u32(buf, n, t["i" .. i]) end
  for i = 1, 6 do n = u16(buf, n, t["u" .. i]) end
  for i = 1, 4 do n = u8(buf, n, t["b" .. i]) end
  for i = 1, 4 do n = str(buf, n, t["s" .. i]) end
  for i = 1, 4 do n = u32(buf, n, t["w" .. i]) end
  local ints = t.ints
  n = u16(buf, n, #ints)
  for i = 1, #ints do n = u32(buf, n, ints[i]) end
  local entries = t.entries
  n = u16(buf, n, #entries)
  for i = 1, #entries do
    local e = entries[i]
    n = u32(buf, n, e.id) n = u16(buf, n, e.count) n = str(buf, n, e.name)
  end
  return concat(buf, "", 1, n)
end
function plainDecodeBig(s)
  local t, p = {}, 1
  t.MsgId, p = r16(s, p) t.MsgStr = "BIG"
  for i = 1, 10 do t["i" .. i], p = ri32(s, p) end
  for i = 1, 6 do t["u" .. i], p = r16(s, p) end
  for i = 1, 4 do t["b" .. i] = byte(s, p) p = p + 1 end
  for i = 1, 4 do t["s" .. i], p = rstr(s, p) end
  for i = 1, 4 do t["w" .. i], p = ru32(s, p) end
  local count, ints = nil, {}
  count, p = r16(s, p)
  for i = 1, count do ints[i], p = ri32(s, p) end
  t.ints = ints
  local entries = {}
  count, p = r16(s, p)
  for i = 1, count do
    local e = {}
    e.id, p = ru32(s, p) e.count, p = r16(s, p) e.name, p = rstr(s, p)
    entries[i] = e
  end
  t.entries = entries
  return t
end

-- One round trip per call of each codec, for each message.
local build, parse = LuaPacket.BuildPacket, LuaPacket.ParsePacket
local encode, decode = cjson.encode, cjson.decode
rounds = {
  packet_login = function() return parse(build(1001, login)) end,
  cjson_login = function() return decode(encode(login)) end,
  plain_login = function() return plainDecodeLogin(plainEncodeLogin(login)) end,
  packet_big = function() return parse(build(1002, big)) end,
  cjson_big = function() return decode(encode(big)) end,
  plain_big = function() return plainDecodeBig(plainEncodeBig(big)) end,
}

-- The codecs agree on the values.
local a, b = parse(build(1002, big)), plainDecodeBig(plainEncodeBig(big))
assert(tostring(build(1002, big)) == plainEncodeBig(big), "plain encoder differs")
assert(a.w4 == b.w4 and a.ints[100] == b.ints[100] and a.entries[20].name == b.entries[20].name)
assert(tostring(build(1001, login)) == plainEncodeLogin(login), "plain login encoder differs")
)LUA";

constexpr int kFillers = 1000;

// A game's other messages, of a few shapes.
std::string Filler(int i) {
  static const char* kShapes[] = {"int32 a, string b, uint16 c[]", "uint8 a, uint32 b, string2 c, int8 d[]",
                                  "string a, Entry e[], mixed m", "int64 id, uint16 n, string name, uint32 v[]"};
  return "void filler" + std::to_string(i) + "(" + kShapes[i % 4] + ")";
}

void RegisterBenchMessages() {
  PacketHelper::PktAddDefine("encap:array Entry=uint32 id, uint16 count, string name");
  PacketHelper::PktAddInterface(1001, "void login(string account, uint32 zone, string token)");
  std::string members;
  for (int i = 1; i <= 10; ++i) members += "int32 i" + std::to_string(i) + ", ";
  for (int i = 1; i <= 6; ++i) members += "uint16 u" + std::to_string(i) + ", ";
  for (int i = 1; i <= 4; ++i) members += "uint8 b" + std::to_string(i) + ", ";
  for (int i = 1; i <= 4; ++i) members += "string s" + std::to_string(i) + ", ";
  for (int i = 1; i <= 4; ++i) members += "uint32 w" + std::to_string(i) + ", ";
  members += "int32 ints[], Entry entries[]";
  PacketHelper::PktAddInterface(1002, "void big(" + members + ")");
  for (int i = 0; i < kFillers; ++i) PacketHelper::PktAddInterface(2000 + i, Filler(i));
}

// GH_JITV=FILE: LuaJIT's trace log of the state with generated code, from its start.
constexpr const char* kJitLog = R"LUA(
if os.getenv("GH_JITV") and debug.getinfo(LuaPacket.BuildPacket, "S").what == "Lua" then
  require("jit.v").on(os.getenv("GH_JITV"))
end
)LUA";
constexpr const char* kGlobals = R"LUA(
for i = 1, 10000 do _G["g" .. i] = i % 3 == 0 and {i} or "v" .. i end
)LUA";
// Every filler message built and parsed once.
constexpr const char* kUseFillers = R"LUA(
local build, parse = LuaPacket.BuildPacket, LuaPacket.ParsePacket
for cmd = 2000, 2000 + ... - 1 do parse(build(cmd, {})) end
)LUA";

size_t HeapBytes(lua_State* L) {
  lua_gc(L, LUA_GCCOLLECT, 0);
  return static_cast<size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + static_cast<size_t>(lua_gc(L, LUA_GCCOUNTB, 0));
}

// What using the filler messages once leaves in each state's heap (the compiled code).
double g_heapPerMessage[2] = {0, 0};

lua_State* NewBenchState(bool generated) {
  engine::Settings::SetValue("packetGeneratedCode", generated ? 1 : 0);
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  PacketHelper::Register(L);
  engine::Settings::SetValue("packetGeneratedCode", 1);
  if (luaL_dostring(L, kJitLog) != 0 || luaL_dostring(L, kGlobals) != 0 || luaL_loadstring(L, kUseFillers) != 0)
    std::abort();
  size_t before = HeapBytes(L);
  lua_pushinteger(L, kFillers);
  lua_call(L, 1, 0);
  g_heapPerMessage[generated] = (static_cast<double>(HeapBytes(L)) - static_cast<double>(before)) / kFillers;
  if (luaL_loadbuffer(L, kLuaSetup, std::strlen(kLuaSetup), "=setup") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
    std::fprintf(stderr, "bench setup failed: %s\n", lua_tostring(L, -1));
    std::abort();
  }
  return L;
}

lua_State* BenchState(bool generated = true) {
  static bool registered = [] {
    engine::Log::SetEchoToStderr(false);
    RegisterBenchMessages();
    return true;
  }();
  (void)registered;
  static lua_State* withCode = NewBenchState(true);
  static lua_State* walkOnly = NewBenchState(false);
  return generated ? withCode : walkOnly;
}

// Runs rounds[name] 100 times per iteration (the loop in Lua keeps the call from C out
// of the measurement).
void BM_Lua(benchmark::State& state, const char* name, bool generated = true) {
  lua_State* L = BenchState(generated);
  std::string code = std::string("local f = rounds.") + name + " return function() for _ = 1, 100 do f() end end";
  if (luaL_loadbuffer(L, code.data(), code.size(), "=loop") != 0 || lua_pcall(L, 0, 1, 0) != 0) std::abort();
  int fn = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
    lua_call(L, 0, 0);
  }
  luaL_unref(L, LUA_REGISTRYINDEX, fn);
  state.SetItemsProcessed(state.iterations() * 100);
}

BENCHMARK_CAPTURE(BM_Lua, packet_login, "packet_login");
BENCHMARK_CAPTURE(BM_Lua, walk_login, "packet_login", false);
BENCHMARK_CAPTURE(BM_Lua, cjson_login, "cjson_login");
BENCHMARK_CAPTURE(BM_Lua, plain_login, "plain_login");
BENCHMARK_CAPTURE(BM_Lua, packet_big, "packet_big");
BENCHMARK_CAPTURE(BM_Lua, walk_big, "packet_big", false);
BENCHMARK_CAPTURE(BM_Lua, cjson_big, "cjson_big");
BENCHMARK_CAPTURE(BM_Lua, plain_big, "plain_big");

// ---- registration ----

constexpr int kRegistered = 2000;

// What a game's start-up pays: 2,000 message lines into a registry of their own.
void BM_Register2000(benchmark::State& state) {
  for (auto _ : state) {
    PacketCodec codec;
    codec.AddDefine("encap:array Entry=uint32 id, uint16 count, string name");
    for (int i = 0; i < kRegistered; ++i) codec.AddInterface(i, Filler(i));
    benchmark::DoNotOptimize(codec.Interface(1));
  }
}

// The same, and then each message's generated code made and compiled, as its first
// packet does.
void BM_Register2000WithCode(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    state.ResumeTiming();
    PacketCodec codec;
    codec.AddDefine("encap:array Entry=uint32 id, uint16 count, string name");
    for (int i = 0; i < kRegistered; ++i) codec.AddInterface(i, Filler(i));
    lua_newtable(L);  // a runtime table: the chunks only take its fields
    for (int i = 0; i < kRegistered; ++i) {
      auto source = GeneratedCodec::Source(*codec.Interface(static_cast<uint16_t>(i)), static_cast<uint16_t>(i));
      if (!source || luaL_loadbuffer(L, source->data(), source->size(), "=packet") != 0) std::abort();
      lua_pushvalue(L, -2);
      lua_call(L, 1, 2);
      lua_pop(L, 2);
    }
    state.PauseTiming();
    lua_close(L);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_Register2000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Register2000WithCode)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatio(reporter, "BM_Lua/packet_login", "BM_Lua/plain_login", 1.2);
  PrintRatio(reporter, "BM_Lua/packet_big", "BM_Lua/plain_big", 1.0);
  PrintRatio(reporter, "BM_Lua/packet_login", "BM_Lua/cjson_login", 0.25);
  PrintRatio(reporter, "BM_Lua/packet_big", "BM_Lua/cjson_big", 0.25);
  PrintRatio(reporter, "BM_Lua/packet_login", "BM_Lua/walk_login", 1.0);
  PrintRatio(reporter, "BM_Lua/packet_big", "BM_Lua/walk_big", 1.0);
  if (reporter.times.count("BM_Lua/packet_login"))
    std::printf("heap left by using a message once: %.0f bytes with generated code, %.0f on the walk alone\n",
                g_heapPerMessage[1], g_heapPerMessage[0]);
  benchmark::Shutdown();
  return 0;
}

// The generated per-message code against the C++ walk. From the input come random
// definitions (structures of each encapsulation, nested, lists, maps, every basic
// type), a random script value for the message (every kind, the types' bounds and one
// past them, wrong kinds, missing members, deep nesting) and random packet bytes. Two
// Lua states share the definitions, one with the generated code and one on the walk
// alone; BuildPacket and ParsePacket must give the same bytes, the same tables and the
// same errors in both.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>
#include <lua.hpp>

#include "engine/base/Log.h"
#include "engine/base/Settings.h"
#include "packet/PacketHelper.h"

namespace {

using GameHost::PacketHelper;

// dump(v): a text that is equal for equal values (table keys sorted by their own dump).
constexpr const char* kHelpers = R"LUA(
local ffi = require("ffi")
local function dump(v, depth)
  local tv = type(v)
  if tv == "table" then
    if depth > 300 then return "<deep>" end
    local items = {}
    for k, x in pairs(v) do items[#items + 1] = dump(k, depth + 1) .. "=" .. dump(x, depth + 1) end
    table.sort(items)
    return "{" .. table.concat(items, ",") .. "}"
  elseif tv == "string" then return string.format("%q", v)
  elseif tv == "number" then return string.format("%.17g", v)
  elseif tv == "cdata" then return tostring(v) .. tostring(ffi.typeof(v))
  end
  return tostring(v)
end
function run(src, bytes)
  local value = assert(loadstring(src))()
  local out = {}
  for round = 1, 2 do
    local ok, built = pcall(LuaPacket.BuildPacket, 1, value)
    out[#out + 1] = tostring(ok) .. ":" .. dump(built, 0)
    local parsed
    ok, parsed = pcall(LuaPacket.ParsePacket, ok and built or bytes)
    out[#out + 1] = tostring(ok) .. ":" .. dump(parsed, 0)
    ok, parsed = pcall(LuaPacket.ParsePacket, bytes)
    out[#out + 1] = tostring(ok) .. ":" .. dump(parsed, 0)
  end
  return table.concat(out, "\n")
end
)LUA";

lua_State* NewState(bool generated) {
  engine::Settings::SetValue("packetGeneratedCode", generated ? 1 : 0);
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  PacketHelper::Register(L);
  if (luaL_dostring(L, kHelpers) != 0) std::abort();
  return L;
}

constexpr const char* kBasic[] = {"int8",   "int16",   "int32",   "int64",  "uint8",   "uint16",
                                  "uint32", "uint64",  "string",  "string2", "string4", "buffer",
                                  "buffer2", "buffer4", "mixed",  "map"};
constexpr const char* kNames[] = {"a", "b", "c", "d", "e"};
constexpr const char* kEncap[] = {"array", "mapping", "none"};

// A member list of up to 6 members over the basic types and the first `structs` structures.
std::string Members(FuzzedDataProvider& in, int structs) {
  std::string out;
  int n = in.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < n; ++i) {
    if (i) out += ", ";
    int pick = in.ConsumeIntegralInRange(0, 15 + structs);
    // maps are rare: a message holding one is left to the walk
    if (pick == 15 && in.ConsumeIntegralInRange(0, 3)) pick = 14;
    out += pick < 16 ? kBasic[pick] : "S" + std::to_string(pick - 16);
    out += std::string(" ") + kNames[in.ConsumeIntegralInRange(0, 4)];
    if (in.ConsumeBool()) out += "[]";
  }
  return out;
}

std::string Number(FuzzedDataProvider& in) {
  static constexpr double kEdges[] = {0, 1, -1, 127, 128, -128, -129, 255, 256, 32767, 32768, -32768, -32769,
                                      65535, 65536, 2147483647, 2147483648.0, -2147483648.0, -2147483649.0,
                                      4294967295.0, 4294967296.0, 9007199254740993.0, 9223372036854775807.0,
                                      -9223372036854775808.0, 18446744073709551615.0, 1.5, 2.5, -0.5, 1e300};
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0: return "(0/0)";
    case 1: return in.ConsumeBool() ? "(1/0)" : "(-1/0)";
    case 2: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.17g", in.ConsumeFloatingPoint<double>());
      return std::string("(") + buf + ")";
    }
    case 3: return std::to_string(in.ConsumeIntegralInRange<int64_t>(-70000, 70000));
    default: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.17g", kEdges[in.ConsumeIntegralInRange<size_t>(0, std::size(kEdges) - 1)]);
      return std::string("(") + buf + ")";
    }
  }
}

std::string Text(FuzzedDataProvider& in) {
  std::string out = "\"";
  size_t n = in.ConsumeIntegralInRange(0, 3) == 0 ? in.ConsumeIntegralInRange<size_t>(250, 300)
                                                  : in.ConsumeIntegralInRange<size_t>(0, 8);
  int style = in.ConsumeIntegralInRange(0, 3);
  for (size_t i = 0; i < n; ++i) {
    unsigned c = style == 0 ? static_cast<unsigned>(in.ConsumeIntegral<uint8_t>())
                 : style == 1 ? static_cast<unsigned>('0' + in.ConsumeIntegralInRange(0, 9))
                              : static_cast<unsigned>('a' + (i % 26));
    char esc[5];
    std::snprintf(esc, sizeof esc, "\\%03u", c);
    out += esc;
  }
  return out + "\"";
}

// A Lua expression for a random value.
std::string Value(FuzzedDataProvider& in, int depth) {
  switch (depth < 0 ? 8 : in.ConsumeIntegralInRange(0, depth > 5 ? 6 : 8)) {
    case 0: return "nil";
    case 1: return in.ConsumeBool() ? "true" : "false";
    case 2:
    case 3: return Number(in);
    case 4: return Text(in);
    case 5: {
      int64_t x = in.ConsumeIntegral<int64_t>();
      return in.ConsumeBool() ? std::to_string(x) + "LL" : std::to_string(static_cast<uint64_t>(x)) + "ULL";
    }
    case 6: return in.ConsumeBool() ? "print" : "newproxy()";
    default: {
      std::string out = "{";
      int list = in.ConsumeIntegralInRange(0, 5);
      for (int i = 0; i < list; ++i) out += Value(in, depth < 0 ? 0 : depth + 1) + ",";
      int named = in.ConsumeIntegralInRange(0, 6);
      for (int i = 0; i < named; ++i) out += std::string(kNames[in.ConsumeIntegralInRange(0, 4)]) + "=" +
               Value(in, depth < 0 ? 0 : depth + 1) + ",";
      return out + "}";
    }
  }
}

std::string Run(lua_State* L, const std::string& src, const std::string& bytes) {
  lua_getglobal(L, "run");
  lua_pushlstring(L, src.data(), src.size());
  lua_pushlstring(L, bytes.data(), bytes.size());
  if (lua_pcall(L, 2, 1, 0) != 0) {
    std::fprintf(stderr, "harness failed: %s\n", lua_tostring(L, -1));
    std::abort();
  }
  std::string out = lua_tostring(L, -1);
  lua_settop(L, 0);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lua_State* generated = [] {
    engine::Log::SetEchoToStderr(false);
    return NewState(true);
  }();
  static lua_State* walk = NewState(false);
  FuzzedDataProvider in(data, size);
  PacketHelper::Use(std::make_shared<GameHost::PacketCodec>());
  int structs = in.ConsumeIntegralInRange(0, 4);
  for (int i = 0; i < structs; ++i) {
    std::string line = std::string("encap:") + kEncap[in.ConsumeIntegralInRange(0, 2)] + " S" + std::to_string(i) +
                       "=" + Members(in, i);
    try {
      PacketHelper::PktAddDefine(line);
    } catch (const GameHost::PacketError&) {
    }
  }
  for (int i = 1; i <= 3; ++i) {
    try {
      PacketHelper::PktAddField(std::string(kBasic[in.ConsumeIntegralInRange(0, 15)]) + " f" + std::to_string(i) +
                                "(" + std::to_string(i) + ")");
    } catch (const GameHost::PacketError&) {
    }
  }
  try {
    PacketHelper::PktAddInterface(1, "void m(" + Members(in, structs) + ")");
  } catch (const GameHost::PacketError&) {
  }
  // Mostly a table of members, sometimes any value.
  std::string src = "return " + Value(in, in.ConsumeIntegralInRange(0, 4) ? -100 : 0);
  std::string bytes = std::string("\x00\x01", 2) + in.ConsumeRemainingBytesAsString();
  std::string a = Run(generated, src, bytes), b = Run(walk, src, bytes);
  if (a != b) {
    std::fprintf(stderr, "the paths differ\nvalue: %s\ngenerated:\n%s\nwalk:\n%s\n", src.c_str(), a.c_str(), b.c_str());
    std::abort();
  }
  return 0;
}

#include "packet/GeneratedCodec.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "binding/ByteArray.h"
#include "packet/PacketHelper.h"
#include "util/Utf8Text.h"

namespace GameHost::GeneratedCodec {

namespace {

// Called from the generated code through the FFI.
extern "C" int GhPacketUtf8Invalid(const uint8_t* p, size_t n) {
  return Utf8::IsValid(std::span<const uint8_t>(p, n)) ? 0 : 1;
}

// The mixed INT payload: `n` bytes, least significant first, byte i at bit 8 * (i % 8),
// taken as int64 and given as a number (the reader's ReadUintByLength).
extern "C" double GhPacketMixedInt(const uint8_t* p, uint64_t n) {
  uint64_t value = 0;
  for (uint64_t i = 0; i < n; ++i) value |= static_cast<uint64_t>(p[i]) << (8 * (i % 8));
  return static_cast<double>(static_cast<int64_t>(value));
}

// Definitions nested deeper than this are left to the C++ walk (which fails at 100).
constexpr int kMaxHeight = 64;
// Elements that take no bytes, per parsed packet (as in the C++ walk).
constexpr int kMaxElementsWithoutBytes = 65536;

// A string literal holding `s`: letters, digits and '_' as they are, every other byte
// as a decimal escape, so no text can end the literal or add code.
std::string Literal(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
      out += static_cast<char>(c);
    } else {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\%03u", static_cast<unsigned>(c));
      out += esc;
    }
  }
  return out + "\"";
}

// The integer types: bytes written, and the range the plain road accepts (the
// 64-bit upper bounds are exclusive, they are not doubles).
struct IntType {
  PACKET_DEFINE_TYPE type;
  int bytes;
  bool isSigned;
  const char* min;
  const char* max;
};
constexpr IntType kIntTypes[] = {
    {P_INT8, 1, true, "-128", "127"},
    {P_UINT8, 1, false, "0", "255"},
    {P_INT16, 2, true, "-32768", "32767"},
    {P_UINT16, 2, false, "0", "65535"},
    {P_INT32, 4, true, "-2147483648", "2147483647"},
    {P_UINT32, 4, false, "0", "4294967295"},
    {P_INT64, 8, true, "-9223372036854775808", "9223372036854775808"},
    {P_UINT64, 8, false, "0", "18446744073709551616"},
};
const IntType* FindInt(PACKET_DEFINE_TYPE type) {
  for (const IntType& t : kIntTypes)
    if (t.type == type) return &t;
  return nullptr;
}

// The string types: length bytes and the longest text.
struct TextType {
  PACKET_DEFINE_TYPE type;
  int lengthBytes;
  const char* max;
};
constexpr TextType kTextTypes[] = {{P_STRING, 1, "255"}, {P_STRING2, 2, "65535"}, {P_STRING4, 4, "4294967295"}};
const TextType* FindText(PACKET_DEFINE_TYPE type) {
  for (const TextType& t : kTextTypes)
    if (t.type == type) return &t;
  return nullptr;
}

// A guard before each generated function returns. LuaJIT cannot end a trace that began
// in the function with a return right after a store or C call (ffi.copy, ffi.string,
// the UTF-8 check): it needs a snapshot there, which a guard gives.
constexpr const char* kSnapshot = "if pos < 0 then return end\n";

bool NoBytes(PACKET_DEFINE_TYPE type) { return type == P_BUFFER || type == P_BUFFER2 || type == P_BUFFER4; }

class Generator {
 public:
  std::optional<std::string> Message(const PktInterface& message, uint16_t cmdNo) {
    std::string build, parse;
    if (!Height(message.membersList, 0)) return std::nullopt;
    build += "local function build(t)\n"
             "if t == nil then t = E elseif type(t) ~= \"table\" then return end\n"
             "local pos = 2\n";
    if (!BuildMembers(build, message.membersList)) return std::nullopt;
    build += kSnapshot;
    build += "return pos\nend\n";
    parse += "local function parse(p, n)\nZB = 0\nlocal pos = 2\nlocal t = {[\"MsgId\"] = " +
             std::to_string(cmdNo) + ", [\"MsgStr\"] = " + Literal(message.name) + "}\n";
    if (!ParseMembers(parse, message.membersList)) return std::nullopt;
    parse += kSnapshot;
    parse += "return t\nend\n";
    std::string out =
        "local R = ...\n"
        // Library functions come from the runtime, taken when the state was new: the
        // scripts' globals may have changed since.
        "local B, CAP, E, type, rawget, floor, band, bor, rshift, lshift, bswap, tobit = R.B, R.CAP, R.E, R.type, "
        "R.rawget, R.floor, R.band, R.bor, R.rshift, R.lshift, R.bswap, R.tobit\n"
        "local cast, copy, str, istype, I64, U64, I32P, U64P, I64P = R.cast, R.copy, R.str, R.istype, R.I64, "
        "R.U64, R.I32P, R.U64P, R.I64P\n"
        "local BAD, MB, MP = R.BAD, R.MB, R.MP\n"
        "local ZB = 0\n"
        "local SB, SP = {}, {}\n";
    out += structs_;
    out += build;
    out += parse;
    // The message's name and number are baked in; the command number comes from the slot.
    out += "return build, parse\n";
    return out;
  }

 private:
  // Resolves a structure of encapsulation NONE to its first member, as the walk does;
  // null where the walk would fail.
  static const PktDefine* Resolve(const PktDefine& member) {
    const PktDefine* d = &member;
    while (d->type == P_USER_DEFINED && d->encapType == NONE) {
      if (!d->membersList) return nullptr;
      if (d->membersList->empty()) break;
      d = &d->membersList->front();
    }
    return d;
  }

  // False when the structures nest deeper than kMaxHeight or a member has a type the
  // generated code leaves to the walk.
  bool Height(const PktMemberList& list, int depth) {
    if (!list) return true;
    if (depth > kMaxHeight) return false;
    auto [it, fresh] = checked_.try_emplace(list.get(), depth);
    if (!fresh && it->second >= depth) return true;  // already checked at least this deep
    it->second = depth;
    for (const PktDefine& m : *list) {
      const PktDefine* d = Resolve(m);
      if (!d) return false;
      if (d->type == P_MAP) return false;  // the field table is looked up by the walk
      if (d->type == P_USER_DEFINED && !Height(d->membersList, depth + 1)) return false;
      if (d->type != P_USER_DEFINED && d->type != P_MIXED && !NoBytes(d->type) && !FindInt(d->type) &&
          !FindText(d->type))
        return false;
    }
    return true;
  }

  // True when a value of d's type never takes a byte (such list elements are counted).
  bool TakesNoBytes(const PktDefine& d) {
    if (NoBytes(d.type)) return true;
    if (d.type != P_USER_DEFINED || !d.membersList) return d.type == P_USER_DEFINED;
    for (const PktDefine& m : *d.membersList) {
      const PktDefine* r = Resolve(m);
      if (r->isArray || !TakesNoBytes(*r)) return false;
    }
    return true;
  }

  // The index of the structure functions SB[i] (build) and SP[i] (parse) of a member list.
  int Struct(const PktMemberList& list) {
    auto it = structIds_.find(list.get());
    if (it != structIds_.end()) return it->second;
    int id = static_cast<int>(structIds_.size()) + 1;
    structIds_.emplace(list.get(), id);
    std::string b = "SB[" + std::to_string(id) + "] = function(t, pos)\n"
                    "if t == nil then t = E elseif type(t) ~= \"table\" then return end\n";
    BuildMembers(b, list);
    b += kSnapshot;
    b += "return pos\nend\n";
    std::string p = "SP[" + std::to_string(id) + "] = function(p, n, pos)\nlocal t = {}\n";
    ParseMembers(p, list);
    p += kSnapshot;
    p += "return t, pos\nend\n";
    structs_ += b;
    structs_ += p;
    return id;
  }

  // ---- build: values come from table t, bytes go to B at pos ----

  bool BuildMembers(std::string& out, const PktMemberList& list) {
    if (!list) return true;
    for (const PktDefine& m : *list) {
      const PktDefine& d = *Resolve(m);
      std::string key = Literal(m.name);
      if (!d.isArray) {
        out += "do local v = rawget(t, " + key + ")\n";
        BuildValue(out, d);
        out += "end\n";
        continue;
      }
      out += "do local a = rawget(t, " + key + ")\n"
             "if a == nil then if pos > CAP - 2 then return end B[pos] = 0 B[pos + 1] = 0 pos = pos + 2\n"
             "elseif type(a) ~= \"table\" then return\n"
             "else local c = #a if c > 32767 or pos > CAP - 2 then return end\n"
             "B[pos] = rshift(c, 8) B[pos + 1] = band(c, 255) pos = pos + 2\n"
             "for i = 1, c do local v = rawget(a, i)\n";
      BuildValue(out, d);
      out += "end end end\n";
    }
    return true;
  }

  // Writes local v as d's type.
  void BuildValue(std::string& out, const PktDefine& d) {
    if (const IntType* t = FindInt(d.type)) return BuildInt(out, *t);
    if (const TextType* t = FindText(d.type)) {
      std::string L = std::to_string(t->lengthBytes);
      out += "if type(v) ~= \"string\" then if v == nil then v = \"\" elseif v == true then v = \"True\" "
             "elseif v == false then v = \"False\" else return end end\n"
             "local c = #v if c > " + std::string(t->max) + " or pos > CAP - " + L + " - c then return end\n"
             "if c > 0 and BAD(v, c) ~= 0 then return end\n";
      if (t->lengthBytes == 1) out += "B[pos] = c\n";
      else if (t->lengthBytes == 2) out += "B[pos] = rshift(c, 8) B[pos + 1] = band(c, 255)\n";
      else out += "cast(I32P, B + pos)[0] = bswap(c)\n";
      out += "copy(B + pos + " + L + ", v, c) pos = pos + " + L + " + c\n";
      return;
    }
    if (d.type == P_MIXED) {
      out += "pos = MB(v, pos) if not pos then return end\n";
      return;
    }
    if (d.type == P_USER_DEFINED) {
      int id = Struct(d.membersList);
      out += "pos = SB[" + std::to_string(id) + "](v, pos) if not pos then return end\n";
    }
    // buffer types and map: no bytes
  }

  void BuildInt(std::string& out, const IntType& t) {
    std::string N = std::to_string(t.bytes);
    std::string number =
        "if type(v) ~= \"number\" then if v == nil or v == false then v = 0 elseif v == true then v = 1 "
        "else return end end\n"
        "if v ~= floor(v) or v < " + std::string(t.min) + " or v " + (t.bytes == 8 ? ">=" : ">") + " " + t.max +
        " or pos > CAP - " + N + " then return end\n";
    if (t.bytes == 8) {
      // A cdata keeps its bits (a uint64_t only in a uint64 member); a number is split
      // into two exact 32-bit halves.
      out += std::string("if type(v) == \"cdata\" then\n") +
             (t.isSigned ? "if not istype(I64, v) then return end\n"
                         : "if not (istype(I64, v) or istype(U64, v)) then return end\n") +
             "if pos > CAP - 8 then return end\n"
             "cast(U64P, B + pos)[0] = bswap(v)\n"
             "else\n" + number +
             "local hi = floor(v / 4294967296)\n"
             "cast(I32P, B + pos)[0] = bswap(tobit(hi)) cast(I32P, B + pos + 4)[0] = bswap(tobit(v - hi * 4294967296))\n"
             "end\npos = pos + 8\n";
      return;
    }
    out += number;
    if (t.bytes == 1) out += t.isSigned ? "B[pos] = band(v, 255)\n" : "B[pos] = v\n";
    else if (t.bytes == 2) out += "B[pos] = band(rshift(v, 8), 255) B[pos + 1] = band(v, 255)\n";
    else out += "cast(I32P, B + pos)[0] = bswap(v)\n";
    out += "pos = pos + " + N + "\n";
  }

  // ---- parse: bytes come from p[0..n), values go to table t ----

  bool ParseMembers(std::string& out, const PktMemberList& list) {
    if (!list) return true;
    for (const PktDefine& m : *list) {
      const PktDefine& d = *Resolve(m);
      std::string key = Literal(m.name);
      if (!d.isArray) {
        if (NoBytes(d.type)) continue;
        out += "do\n";
        ParseValue(out, d, "t[" + key + "]");
        out += "end\n";
        continue;
      }
      out += "do if pos > n - 2 then return end\n"
             "local c = bor(lshift(p[pos], 8), p[pos + 1]) pos = pos + 2\n"
             "local a = {}\n";
      if (TakesNoBytes(d))
        out += "ZB = ZB + c if ZB > " + std::to_string(kMaxElementsWithoutBytes) + " then return end\n";
      if (!NoBytes(d.type)) {
        out += "for i = 1, c do\n";
        ParseValue(out, d, "a[i]");
        out += "end\n";
      }
      out += "t[" + key + "] = a end\n";
    }
    return true;
  }

  // Reads one value of d's type into `target`.
  void ParseValue(std::string& out, const PktDefine& d, const std::string& target) {
    if (const IntType* t = FindInt(d.type)) {
      std::string N = std::to_string(t->bytes);
      out += "if pos > n - " + N + " then return end\n";
      switch (t->bytes) {
        case 1:
          out += "local x = p[pos]\n";
          if (t->isSigned) out += "if x >= 128 then x = x - 256 end\n";
          break;
        case 2:
          out += "local x = bor(lshift(p[pos], 8), p[pos + 1])\n";
          if (t->isSigned) out += "if x >= 32768 then x = x - 65536 end\n";
          break;
        case 4:
          out += "local x = bswap(cast(I32P, p + pos)[0])\n";
          if (!t->isSigned) out += "if x < 0 then x = x + 4294967296 end\n";
          break;
        default:
          out += "local x = bswap(cast(I64P, p + pos)[0])\n";  // uint64 too: its bits as int64
      }
      out += target + " = x pos = pos + " + N + "\n";
      return;
    }
    if (const TextType* t = FindText(d.type)) {
      std::string L = std::to_string(t->lengthBytes);
      out += "if pos > n - " + L + " then return end\n";
      if (t->lengthBytes == 1) out += "local c = p[pos]\n";
      else if (t->lengthBytes == 2) out += "local c = bor(lshift(p[pos], 8), p[pos + 1])\n";
      else out += "local c = bswap(cast(I32P, p + pos)[0]) if c < 0 then c = c + 4294967296 end\n";
      out += "pos = pos + " + L + "\n"
             "if c > n - pos or (c > 0 and BAD(p + pos, c) ~= 0) then return end\n" +
             target + " = str(p + pos, c) pos = pos + c\n";
      return;
    }
    if (d.type == P_MIXED) {
      out += "local x x, pos = MP(p, n, pos, 0) if not pos then return end\n" + target + " = x\n";
      return;
    }
    if (d.type == P_USER_DEFINED) {
      int id = Struct(d.membersList);
      out += "local x x, pos = SP[" + std::to_string(id) + "](p, n, pos) if not pos then return end\n" + target +
             " = x\n";
    }
  }

  std::unordered_map<const void*, int> checked_;
  std::unordered_map<const void*, int> structIds_;
  std::string structs_;
};

// The runtime every generated chunk gets, and the two dispatching functions.
constexpr char kRuntime[] = R"LUA(
local cbuild, cparse, compile, version, busy, bad, mixedint, bytesmeta = ...
local ffi = require("ffi")
local bit = require("bit")
if not ffi.abi("le") then return nil end
local cast, str, copy, istype = ffi.cast, ffi.string, ffi.copy, ffi.istype
local band, bor, rshift, lshift, bswap, tobit = bit.band, bit.bor, bit.rshift, bit.lshift, bit.bswap, bit.tobit
local type, select, pcall, error, floor, getmetatable, rawget = type, select, pcall, error, math.floor,
  debug.getmetatable, rawget
local U8P = ffi.typeof("const uint8_t *")
local SIZEP = ffi.typeof("const size_t *")
local SIZE = ffi.sizeof("size_t")
local tonumber = tonumber
version = cast("const uint32_t *", version)
busy = cast("bool *", busy)
bad = cast("int (*)(const uint8_t *, size_t)", bad)
mixedint = cast("double (*)(const uint8_t *, uint64_t)", mixedint)
local CAP = 65536
local B = ffi.new("uint8_t[?]", CAP)

-- mixed values: the plain kinds only; nil for anything the walk must judge
local function MB(v, pos)
  if v == nil then
    if pos > CAP - 1 then return end
    B[pos] = 0
    return pos + 1
  end
  local tv = type(v)
  if tv == "boolean" then
    if pos > CAP - 3 then return end
    B[pos] = 0x11 B[pos + 1] = 1 B[pos + 2] = v and 1 or 0
    return pos + 3
  elseif tv == "string" then
    local c = #v
    local k = c == 0 and 0 or c <= 0x7F and 1 or c <= 0x7FFF and 2 or c <= 0x7FFFFF and 3 or 4
    if pos > CAP - 1 - k - c or (c > 0 and bad(v, c) ~= 0) then return end
    B[pos] = 0x30 + k
    for i = 1, k do B[pos + i] = band(rshift(c, 8 * (k - i)), 255) end
    copy(B + pos + 1 + k, v, c)
    return pos + 1 + k + c
  elseif tv == "number" then
    if v ~= floor(v) or v < -9223372036854775808 or v >= 9223372036854775808 or pos > CAP - 10 then return end
    B[pos] = 0x71 B[pos + 1] = 8
    local hi = floor(v / 4294967296)
    cast("int32_t *", B + pos + 2)[0] = bswap(tobit(hi))
    cast("int32_t *", B + pos + 6)[0] = bswap(tobit(v - hi * 4294967296))
    return pos + 10
  end
end

-- returns the value and the next position, or nothing
local MP
MP = function(p, n, pos, depth)
  if pos >= n then return end
  local h = p[pos]
  local kind, k = rshift(h, 4), band(h, 15)
  pos = pos + 1
  if k > n - pos then return end
  if k > 4 then
    if kind ~= 0 then return end
    return nil, pos + k
  end
  local c = 0
  for i = 0, k - 1 do c = c * 256 + p[pos + i] end
  pos = pos + k
  if kind == 0 then return nil, pos end
  if kind == 1 then
    if c ~= 1 or pos >= n then return end
    return p[pos] ~= 0, pos + 1
  end
  if kind == 7 or kind == 2 then
    if c > n - pos then return end
    local x = mixedint(p + pos, c)
    if kind == 2 then x = x / 1000000 end
    return x, pos + c
  end
  if kind == 3 then
    if c > n - pos or (c > 0 and bad(p + pos, c) ~= 0) then return end
    return str(p + pos, c), pos + c
  end
  if kind == 5 or kind == 6 then
    if depth >= 100 then return end
    local t = {}
    if kind == 5 then
      if c > floor((n - pos) / 2) then return end
      for _ = 1, c do
        local key, v
        key, pos = MP(p, n, pos, depth + 1)
        if not pos or key == nil or key ~= key then return end
        v, pos = MP(p, n, pos, depth + 1)
        if not pos then return end
        t[key] = v
      end
    else
      if c > n - pos then return end
      for i = 1, c do
        local v
        v, pos = MP(p, n, pos, depth + 1)
        if not pos then return end
        t[i] = v
      end
    end
    return t, pos
  end
end

local R = {
  B = B, CAP = CAP, E = {}, cast = cast, copy = copy, str = str, istype = istype,
  I64 = ffi.typeof("int64_t"), U64 = ffi.typeof("uint64_t"), I32P = ffi.typeof("int32_t *"),
  U64P = ffi.typeof("uint64_t *"), I64P = ffi.typeof("const int64_t *"), BAD = bad, MB = MB, MP = MP,
  type = type, rawget = rawget, floor = floor, band = band, bor = bor, rshift = rshift, lshift = lshift,
  bswap = bswap, tobit = tobit,
}

-- per command number: the generated function, or false when the walk serves it alone
local builders, parsers, seen = {}, {}, version[0]

local function fresh()
  if version[0] ~= seen then builders, parsers, seen = {}, {}, version[0] end
end

local function find(cmd, list)
  local f = list[cmd]
  if f == nil then
    local b, q = compile(cmd, R)
    if b == nil then return nil end
    builders[cmd], parsers[cmd] = b, q
    f = list == builders and b or q
  end
  return f
end

-- The fast roads run with the walk's busy mark set, as the walk does, so a finalizer
-- that runs meanwhile can neither call in again nor change a definition. Nil: the
-- walk does the packet.
local function build(cmd, t)
  fresh()
  local f = find(cmd, builders)
  if not f then return end
  local n = f(t)
  if not n then return end
  B[0] = rshift(cmd, 8) B[1] = band(cmd, 255)
  local bytes = str(B, n)
  if n < 0 then return end
  return bytes
end

local function parse(s)
  local p, n
  if type(s) == "string" then
    p, n = cast(U8P, s), #s
  elseif type(s) == "userdata" and getmetatable(s) == bytesmeta then
    n = tonumber(cast(SIZEP, s)[0])
    p = cast(U8P, s) + SIZE
  end
  if not p or n < 2 then return end
  fresh()
  local f = find(p[0] * 256 + p[1], parsers)
  if not f then return end
  local t = f(p, n)
  return t
end

local function fast(road, x, y)
  busy[0] = true
  local ok, r = pcall(road, x, y)
  busy[0] = false
  if not ok then error(r, 0) end
  return r
end

local function BuildPacket(...)
  if select("#", ...) ~= 2 or busy[0] then return cbuild(...) end
  local cmd, t = ...
  return fast(build, cmd, t) or cbuild(cmd, t)
end

local function ParsePacket(...)
  if select("#", ...) ~= 1 or busy[0] then return cparse(...) end
  local s = ...
  return fast(parse, s) or cparse(s)
end

return BuildPacket, ParsePacket
)LUA";

// compile(cmd, R): the message's generated build and parse functions; false, false
// when the generated code does not cover it; nothing for a cmd that names no slot.
int Compile(lua_State* L) {
  if (lua_type(L, 1) != LUA_TNUMBER) return 0;
  double number = lua_tonumber(L, 1);
  if (!(number >= 0 && number <= 65535) || number != static_cast<double>(static_cast<int>(number))) return 0;
  const PktInterface* message = PacketHelper::Interface(static_cast<uint16_t>(number));
  std::optional<std::string> source;
  if (message) {
    try {
      source = Generator().Message(*message, static_cast<uint16_t>(number));
    } catch (const std::exception&) {
      source.reset();
    }
  }
  if (source && luaL_loadbuffer(L, source->data(), source->size(), "=packet") == 0) {
    lua_pushvalue(L, 2);
    if (lua_pcall(L, 1, 2, 0) == 0) return 2;
  }
  lua_pushboolean(L, 0);
  lua_pushboolean(L, 0);
  return 2;
}

}  // namespace

std::optional<std::string> Source(const PktInterface& message, uint16_t cmdNo) {
  return Generator().Message(message, cmdNo);
}

bool Install(lua_State* L, int packet) {
  if (packet < 0) packet = lua_gettop(L) + packet + 1;
  int top = lua_gettop(L);
  if (luaL_loadbuffer(L, kRuntime, sizeof(kRuntime) - 1, "=LuaPacket") != 0) {
    lua_settop(L, top);
    return false;
  }
  lua_getfield(L, packet, "BuildPacket");
  lua_getfield(L, packet, "ParsePacket");
  lua_pushcfunction(L, Compile);
  lua_pushlightuserdata(L, &PacketHelper::DefinitionsVersion());
  lua_pushlightuserdata(L, &PacketHelper::BusyFlag());
  lua_pushlightuserdata(L, reinterpret_cast<void*>(&GhPacketUtf8Invalid));
  lua_pushlightuserdata(L, reinterpret_cast<void*>(&GhPacketMixedInt));
  luaL_getmetatable(L, binding::kByteArrayMetatable);
  if (lua_pcall(L, 8, 2, 0) != 0 || !lua_isfunction(L, -2) || !lua_isfunction(L, -1)) {
    lua_settop(L, top);
    return false;
  }
  lua_setfield(L, packet, "ParsePacket");
  lua_setfield(L, packet, "BuildPacket");
  lua_settop(L, top);
  return true;
}

}  // namespace GameHost::GeneratedCodec

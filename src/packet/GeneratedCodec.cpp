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

// The member types written and read inline by the generated code, value by value. Each
// message's functions hold their own straight-line code: shared Lua helpers called by
// every message would get traces of their own from whichever messages ran first, and
// LuaJIT then leaves the hot path through their exits instead of compiling it whole.
struct IntType {
  PACKET_DEFINE_TYPE type;
  const char* min;
  const char* max;
  int size;
  bool isSigned;
};
constexpr IntType kInts[] = {
    {P_INT8, "-128", "127", 1, true},           {P_UINT8, "0", "255", 1, false},
    {P_INT16, "-32768", "32767", 2, true},      {P_UINT16, "0", "65535", 2, false},
    {P_INT32, "-2147483648", "2147483647", 4, true}, {P_UINT32, "0", "4294967295", 4, false},
};
// Text: the length in `size` bytes, at most `max`.
struct TextType {
  PACKET_DEFINE_TYPE type;
  int size;
  const char* max;
};
constexpr TextType kTexts[] = {{P_STRING, 1, "255"}, {P_STRING2, 2, "65535"}, {P_STRING4, 4, "4294967295"}};
// 64 bits: a cdata keeps its bits (a uint64_t only in a uint64 member); the largest
// doubles below 2^63 and 2^64 bound the numbers.
struct WideType {
  PACKET_DEFINE_TYPE type;
  const char* cdataCheck;
  const char* min;
  const char* max;
};
constexpr WideType kWides[] = {
    {P_INT64, "istype(I64, v)", "-9223372036854775808", "9223372036854774784"},
    {P_UINT64, "istype(I64, v) or istype(U64, v)", "0", "18446744073709549568"},
};

template <class T, size_t N>
const T* Find(const T (&table)[N], PACKET_DEFINE_TYPE type) {
  for (const T& entry : table)
    if (entry.type == type) return &entry;
  return nullptr;
}

bool HasValueCode(PACKET_DEFINE_TYPE type) {
  return Find(kInts, type) || Find(kTexts, type) || Find(kWides, type) || type == P_MIXED;
}

// Stores the unsigned value of `var` in `size` bytes at pos, most significant first.
std::string Store(int size, const char* var) {
  std::string v = var;
  if (size == 1) return "B[pos] = band(" + v + ", 255)\n";
  if (size == 2) return "B[pos] = band(rshift(" + v + ", 8), 255) B[pos + 1] = band(" + v + ", 255)\n";
  return "cast(I32P, B + pos)[0] = bswap(" + v + ")\n";
}

// local `var` = the integer of `size` bytes at pos, most significant first.
std::string Load(int size, bool isSigned, const char* var) {
  std::string v = var;
  std::string out = "local " + v + " = ";
  if (size == 1) out += "p[pos]\n";
  else if (size == 2) out += "bor(lshift(p[pos], 8), p[pos + 1])\n";
  else out += "bswap(cast(I32P, p + pos)[0])\n";  // signed
  if (size < 4 && isSigned) {
    std::string half = size == 1 ? "128" : "32768", whole = size == 1 ? "256" : "65536";
    out += "if " + v + " >= " + half + " then " + v + " = " + v + " - " + whole + " end\n";
  } else if (size == 4 && !isSigned) {
    out += "if " + v + " < 0 then " + v + " = " + v + " + 4294967296 end\n";
  }
  return out;
}

// v made the integer for the plain road (nil 0, booleans 1 and 0, a whole number in
// [min, max]), or the function gives up.
std::string Whole(const char* min, const char* max) {
  return std::string("if type(v) ~= \"number\" then\n"
                     "if v == nil or v == false then v = 0 elseif v == true then v = 1 else return end\n"
                     "elseif v ~= floor(v) or v < ") +
         min + " or v > " + max + " then return end\n";
}

// Writes local v at pos and advances pos; gives up (returns nothing) where the walk must judge.
std::string BuildCode(PACKET_DEFINE_TYPE type) {
  if (const IntType* t = Find(kInts, type)) {
    std::string n = std::to_string(t->size);
    return Whole(t->min, t->max) + "if pos > CAP - " + n + " then return end\n" + Store(t->size, "v") +
           "pos = pos + " + n + "\n";
  }
  if (const TextType* t = Find(kTexts, type)) {
    // the text for the plain road: a string as it is, nil "", booleans True and False
    std::string n = std::to_string(t->size);
    return "if type(v) ~= \"string\" then\n"
           "if v == nil then v = \"\" elseif v == true then v = \"True\" elseif v == false then v = \"False\" "
           "else return end\nend\n"
           "local c = #v\n"
           "if c > " + std::string(t->max) + " or pos > CAP - " + n +
           " - c or (c > 0 and bad(v, c) ~= 0) then return end\n" + Store(t->size, "c") +
           "copy(B + pos + " + n + ", v, c)\npos = pos + " + n + " + c\n";
  }
  if (const WideType* t = Find(kWides, type)) {
    return "if pos > CAP - 8 then return end\n"
           "if " + std::string(t->cdataCheck) + " then cast(U64P, B + pos)[0] = bswap(v)\nelse\n" +
           Whole(t->min, t->max) +
           "local hi = floor(v / 4294967296)\n"
           "cast(I32P, B + pos)[0] = bswap(tobit(hi))\n"
           "cast(I32P, B + pos + 4)[0] = bswap(tobit(v - hi * 4294967296))\nend\npos = pos + 8\n";
  }
  return "pos = MB(v, pos) if not pos then return end\n";  // mixed
}

// local x = the value at pos, pos advanced; gives up where the walk must judge.
std::string ParseCode(PACKET_DEFINE_TYPE type) {
  if (const IntType* t = Find(kInts, type)) {
    std::string n = std::to_string(t->size);
    return "if pos > n - " + n + " then return end\n" + Load(t->size, t->isSigned, "x") + "pos = pos + " + n + "\n";
  }
  if (const TextType* t = Find(kTexts, type)) {
    std::string n = std::to_string(t->size);
    return "if pos > n - " + n + " then return end\n" + Load(t->size, false, "c") + "pos = pos + " + n + "\n" +
           "if c > n - pos or (c > 0 and bad(p + pos, c) ~= 0) then return end\n"
           "local x = str(p + pos, c) pos = pos + c\n";
  }
  if (Find(kWides, type))  // both 64-bit types give their bits as int64_t
    return "if pos > n - 8 then return end\nlocal x = bswap(cast(I64P, p + pos)[0]) pos = pos + 8\n";
  return "local x x, pos = MP(p, n, pos, 0) if not pos then return end\n";  // mixed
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
    // The bytes: a string or a ByteArray (the dispatcher has checked which).
    parse += "local function parse(s)\nlocal p, n\n"
             "if type(s) == \"string\" then p, n = cast(U8P, s), #s\n"
             "else n = tonumber(cast(SIZEP, s)[0]) p = cast(U8P, s) + SIZE end\n"
             "ZB = 0\nlocal pos = 2\nlocal t = {[\"MsgId\"] = " +
             std::to_string(cmdNo) + ", [\"MsgStr\"] = " + Literal(message.name) + "}\n";
    if (!ParseMembers(parse, message.membersList)) return std::nullopt;
    parse += kSnapshot;
    parse += "return t\nend\n";
    std::string out =
        "local R = ...\n"
        // Library functions come from the runtime, taken when the state was new: the
        // scripts' globals may have changed since.
        "local B, CAP, E, MB, MP, type, rawget, floor = R.B, R.CAP, R.E, R.MB, R.MP, R.type, R.rawget, R.floor\n"
        "local band, bor, rshift, lshift, bswap, tobit = R.band, R.bor, R.rshift, R.lshift, R.bswap, R.tobit\n"
        "local cast, copy, str, istype, bad = R.cast, R.copy, R.str, R.istype, R.bad\n"
        "local I32P, I64P, U64P, I64, U64 = R.I32P, R.I64P, R.U64P, R.I64, R.U64\n"
        "local U8P, SIZEP, SIZE, tonumber = R.U8P, R.SIZEP, R.SIZE, R.tonumber\n"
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
      if (d->type != P_USER_DEFINED && !NoBytes(d->type) && !HasValueCode(d->type)) return false;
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
    if (HasValueCode(d.type)) {
      out += BuildCode(d.type);
    } else if (d.type == P_USER_DEFINED) {
      int id = Struct(d.membersList);
      out += "pos = SB[" + std::to_string(id) + "](v, pos) if not pos then return end\n";
    }
    // buffer types and map: no bytes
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
    if (HasValueCode(d.type))
      out += ParseCode(d.type);
    else if (d.type == P_USER_DEFINED)
      out += "local x x, pos = SP[" + std::to_string(Struct(d.membersList)) + "](p, n, pos) if not pos then return end\n";
    else
      return;
    out += target + " = x\n";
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
local I32P, U64P, I64P = ffi.typeof("int32_t *"), ffi.typeof("uint64_t *"), ffi.typeof("const int64_t *")
local I64, U64 = ffi.typeof("int64_t"), ffi.typeof("uint64_t")
local SIZEP = ffi.typeof("const size_t *")
local SIZE = ffi.sizeof("size_t")
local tonumber, byte = tonumber, string.byte
version = cast("const uint32_t *", version)
busy = cast("bool *", busy)
bad = cast("int (*)(const uint8_t *, size_t)", bad)
mixedint = cast("double (*)(const uint8_t *, uint64_t)", mixedint)
local CAP = 65536
local B = ffi.new("uint8_t[?]", CAP)

-- The integer for the plain road: nil 0, booleans 1 and 0, a whole number in range.
-- The 64-bit bounds are the extreme doubles inside the range.
local INT64_MIN, INT64_MAX = -9223372036854775808, 9223372036854774784
local function whole(v, min, max)
  if type(v) ~= "number" then
    if v == nil or v == false then return 0 elseif v == true then return 1 end
    return nil
  end
  if v ~= floor(v) or v < min or v > max then return nil end
  return v
end

local function put64(v, pos)  -- v a whole number in the int64 or uint64 range
  local hi = floor(v / 4294967296)
  cast(I32P, B + pos)[0] = bswap(tobit(hi))
  cast(I32P, B + pos + 4)[0] = bswap(tobit(v - hi * 4294967296))
end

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
    v = whole(v, INT64_MIN, INT64_MAX)
    if not v or pos > CAP - 10 then return end
    B[pos] = 0x71 B[pos + 1] = 8
    put64(v, pos + 2)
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
  B = B, CAP = CAP, E = {}, MB = MB, MP = function(p, n, pos) return MP(p, n, pos, 0) end, type = type,
  rawget = rawget, floor = floor, band = band, bor = bor, rshift = rshift, lshift = lshift, bswap = bswap,
  tobit = tobit, cast = cast, copy = copy, str = str, istype = istype, bad = bad, I32P = I32P, I64P = I64P,
  U64P = U64P, I64 = I64, U64 = U64, U8P = U8P, SIZEP = SIZEP, SIZE = SIZE, tonumber = tonumber,
}

-- per command number: the generated function, or false when the walk serves it alone
local builders, parsers, seen = {}, {}, version[0]

local lookup, BuildPacket, ParsePacket
local jitflush = require("jit").flush
local function flush() jitflush(lookup) jitflush(BuildPacket) jitflush(ParsePacket) end

-- The generated build (forBuild) or parse function of cmd, made and compiled on first
-- use; false when the walk serves the message alone.
local function made(cmd, forBuild)
  local b, q = compile(cmd, R)
  if b == nil then return false end
  builders[cmd], parsers[cmd] = b, q
  -- A trace that LuaJIT began at a dispatcher while it compiled messages ends at the C
  -- call of compile, and a script's loop that calls the dispatcher would then jump to
  -- it instead of compiling the message's code into the loop. Such traces go each time
  -- a message is made; those that begin on the message's road end at the return.
  -- (LuaJIT refuses to flush inside a finalizer: the traces then stay.)
  pcall(flush)
  if forBuild then return b end
  return q
end

lookup = function(cmd, forBuild)
  if version[0] ~= seen then builders, parsers, seen = {}, {}, version[0] end
  local f
  if forBuild then f = builders[cmd] else f = parsers[cmd] end
  if f ~= nil then return f end
  busy[0] = true
  local ok, r = pcall(made, cmd, forBuild)
  busy[0] = false
  if not ok then error(r, 0) end
  return r
end

-- The fast road runs with the walk's busy mark set, as the walk does, so a finalizer
-- that runs meanwhile can neither call in again nor change a definition. The pcall
-- wraps the generated function itself: a trace that starts inside it ends at its
-- return, where LuaJIT cannot go on through a protected call's frame. A false or nil
-- result leaves the packet to the walk.
BuildPacket = function(...)
  if select("#", ...) ~= 2 or busy[0] then return cbuild(...) end
  local cmd, t = ...
  local f = lookup(cmd, true)
  if not f then return cbuild(cmd, t) end
  busy[0] = true
  local ok, n = pcall(f, t)
  busy[0] = false
  if not ok then error(n, 0) end
  if not n then return cbuild(cmd, t) end
  B[0] = rshift(cmd, 8) B[1] = band(cmd, 255)
  local bytes = str(B, n)
  if n < 0 then return end  -- a guard after the C call, as kSnapshot in the generated code
  return bytes
end

ParsePacket = function(...)
  if select("#", ...) ~= 1 or busy[0] then return cparse(...) end
  local s = ...
  local cmd
  if type(s) == "string" then  -- read without allocating: all of that runs marked busy
    if #s < 2 then return cparse(s) end
    cmd = byte(s, 1) * 256 + byte(s, 2)
  elseif type(s) == "userdata" and getmetatable(s) == bytesmeta then
    if tonumber(cast(SIZEP, s)[0]) < 2 then return cparse(s) end
    local p = cast(U8P, s) + SIZE
    cmd = p[0] * 256 + p[1]
  else
    return cparse(s)
  end
  local f = lookup(cmd, false)
  if not f then return cparse(s) end
  busy[0] = true
  local ok, t = pcall(f, s)
  busy[0] = false
  if not ok then error(t, 0) end
  return t or cparse(s)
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

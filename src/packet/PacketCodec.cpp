// LuaPacket.BuildPacket and LuaPacket.ParsePacket: the walk between script tables and
// packet bodies (a 2-byte command number, then the message's members in order).
//
// Both work directly on the Lua stack. Failures are thrown as PacketError, caught in
// the frame that started the walk, and raised as a Lua error from there, after every
// C++ frame of the walk is gone (binding/Boundary.h). A Lua error raised inside the
// walk (out of memory, or an error in a garbage collector finalizer, which LuaJIT
// passes on to the allocating call) unwinds its frames like an exception.
#include <algorithm>
#include <cmath>
#include <string>

#include "binding/Boundary.h"
#include "binding/ByteArray.h"
#include "engine/base/Format.h"
#include "packet/Mixed.h"
#include "packet/PacketHelper.h"
#include "packet/PacketReader.h"
#include "packet/PacketWriter.h"
#include "packet/ScriptValue.h"

namespace GameHost {

namespace {

void NeedStack(lua_State* L) {
  if (!lua_checkstack(L, 4)) throw PacketError("Packet definitions nested too deeply.\n");
}

// A structure of encapsulation NONE stands for its first member.
const PktDefine& Resolve(const PktDefine& member) {
  const PktDefine* d = &member;
  while (d->type == P_USER_DEFINED && d->encapType == NONE) {
    if (!d->membersList)
      throw PacketError(engine::Format("Bad define of member {0}: a structure of encapsulation NONE without members.\n",
                                       member.name));
    if (d->membersList->empty()) break;
    d = &d->membersList->front();
  }
  return *d;
}

// Nesting of structures and maps that a walk follows. A parse meets maps inside maps as
// deep as the packet says; a build follows structures as deep as the definitions chain
// them. Either way the C++ stack, not only Lua's, is at stake.
constexpr int kMaxDepth = 100;

void CheckDepth(int depth) {
  if (depth > kMaxDepth) throw PacketError("Packet nested too deeply.\n");
}

[[noreturn]] void NotWritable(const PktDefine& d, std::string_view name) {
  throw PacketError(engine::Format("Member {0} has a type ({1}) that packets cannot carry.\n", name, int{d.type}));
}

// ---- build ----
//
// `top` is the stack top when a function is entered; values are pushed above it in
// chunks and dropped with one lua_settop per chunk.

constexpr int kChunk = 64;

void BuildMember(lua_State* L, PacketWriter& w, const PktDefine& member, int idx, int top, int depth);

// The members of a structure from the table at `idx` (nil: every member nil).
void BuildMembers(lua_State* L, PacketWriter& w, const PktMemberList& members, int idx, int top, int depth) {
  if (!members) return;
  CheckDepth(depth);
  bool table = lua_istable(L, idx);
  const PktDefine* m = members->data();
  for (size_t left = members->size(); left > 0;) {
    int n = static_cast<int>(std::min<size_t>(left, kChunk));
    if (!lua_checkstack(L, n + 4)) throw PacketError("Packet definitions nested too deeply.\n");
    for (int i = 0; i < n; ++i) {
      if (table) {
        lua_pushlstring(L, m[i].name.data(), m[i].name.size());
        lua_rawget(L, idx);
      } else {
        lua_pushnil(L);
      }
    }
    for (int i = 0; i < n; ++i) BuildMember(L, w, m[i], top + 1 + i, top + n, depth);
    lua_settop(L, top);
    m += n;
    left -= static_cast<size_t>(n);
  }
}

void BuildValue(lua_State* L, PacketWriter& w, const PktDefine& d, std::string_view name, int idx, int top,
                int depth) {
  ScriptValue::Context what{name, d.type};
  switch (d.type) {
    // The small types go through the writer's range checks and their messages.
    case P_INT8: w.WriteInt8(ScriptValue::ToInt64(L, idx, INT64_MIN, INT64_MAX, what)); return;
    case P_INT16: w.WriteInt16(ScriptValue::ToInt64(L, idx, INT64_MIN, INT64_MAX, what)); return;
    case P_UINT8: w.WriteUint8(ScriptValue::ToInt64(L, idx, INT64_MIN, INT64_MAX, what)); return;
    case P_UINT16: w.WriteUint16(ScriptValue::ToInt64(L, idx, INT64_MIN, INT64_MAX, what)); return;
    case P_INT32: w.WriteInt32(static_cast<int32_t>(ScriptValue::ToInt64(L, idx, INT32_MIN, INT32_MAX, what))); return;
    case P_UINT32: w.WriteUint32(static_cast<uint32_t>(ScriptValue::ToInt64(L, idx, 0, UINT32_MAX, what))); return;
    case P_INT64: w.WriteInt64(ScriptValue::ToInt64(L, idx, INT64_MIN, INT64_MAX, what)); return;
    case P_UINT64: {
      // Parsing hands a uint64 out as int64_t cdata holding its bit pattern; such a
      // value goes back as the same bits.
      uint64_t bits = 0;
      if (ScriptValue::Cdata64(L, idx, bits) != ScriptValue::CdataKind::Int64)
        bits = static_cast<uint64_t>(ScriptValue::ToInteger(L, idx, 0, UINT64_MAX, what));
      w.WriteUint64(bits);
      return;
    }
    case P_STRING: w.WriteString(ScriptValue::ToText(L, idx, what)); return;
    case P_STRING2: w.WriteString2(ScriptValue::ToText(L, idx, what)); return;
    case P_STRING4: w.WriteString4(ScriptValue::ToText(L, idx, what)); return;
    case P_MIXED: Mixed::SaveValue(w, L, idx); return;
    case P_MAP:
    case P_BUFFER:
    case P_BUFFER2:
    case P_BUFFER4:
      return;  // carried by no bytes
    case P_USER_DEFINED:
      if (!lua_isnoneornil(L, idx) && !lua_istable(L, idx))
        throw PacketError(engine::Format("Bad value for member {0} (structure): a table is expected, not a {1}.\n",
                                         name, luaL_typename(L, idx)));
      BuildMembers(L, w, d.membersList, idx, top, depth + 1);
      return;
    default:
      NotWritable(d, name);
  }
}

void BuildMember(lua_State* L, PacketWriter& w, const PktDefine& member, int idx, int top, int depth) {
  const PktDefine& d = Resolve(member);
  if (!d.isArray) return BuildValue(L, w, d, member.name, idx, top, depth);
  if (lua_isnoneornil(L, idx)) return w.WriteInt16(0);
  if (!lua_istable(L, idx))
    throw PacketError(engine::Format("Bad value for member {0} (list): a table is expected, not a {1}.\n", member.name,
                                     luaL_typename(L, idx)));
  size_t count = lua_objlen(L, idx);
  w.WriteInt16(static_cast<int64_t>(count));
  if (!lua_checkstack(L, kChunk + 4)) throw PacketError("Packet definitions nested too deeply.\n");
  for (int first = 1; first <= static_cast<int>(count); first += kChunk) {
    int n = std::min(kChunk, static_cast<int>(count) - first + 1);
    for (int i = 0; i < n; ++i) lua_rawgeti(L, idx, first + i);
    for (int i = 0; i < n; ++i) BuildValue(L, w, d, member.name, top + 1 + i, top + n, depth);
    lua_settop(L, top);
  }
}

// Stack: cmdNo, table. Pushes the body as a Lua string.
void Build(lua_State* L) {
  if (lua_type(L, 1) != LUA_TNUMBER)
    throw PacketError(engine::Format("BuildPacket: cmdNo must be a number, not a {0}.\n", luaL_typename(L, 1)));
  double number = lua_tonumber(L, 1);
  if (!std::isfinite(number)) throw PacketError("BuildPacket: cmdNo must be a finite number.\n");
  // The low 16 bits of the integer part.
  double low = std::fmod(std::trunc(number), 65536.0);
  auto cmdNo = static_cast<uint16_t>(low < 0 ? low + 65536.0 : low);
  if (!lua_isnil(L, 2) && !lua_istable(L, 2))
    throw PacketError(engine::Format("BuildPacket: the members must be a table, not a {0}.\n", luaL_typename(L, 2)));

  PacketWriter& w = PacketHelper::Codec().walk.writer;
  w.Reset();
  w.WriteUint16(cmdNo);
  const PktInterface* message = PacketHelper::Interface(cmdNo);
  if (!message) throw PacketError(engine::Format("Invalid command no({0})\n", cmdNo));
  BuildMembers(L, w, message->membersList, 2, lua_gettop(L), 0);
  auto body = w.Written();
  lua_pushlstring(L, reinterpret_cast<const char*>(body.data()), body.size());
  w.Reset();
}

// ---- parse ----
//
// `top` is the stack top when a function is entered; each function leaves it there
// (ParseValue one above).

void NeedParseStack(lua_State* L, int depth) {
  CheckDepth(depth);
  NeedStack(L);
}

// List elements that take no bytes (empty structures, buffer types) are bounded per
// packet: two bytes of count could otherwise make any number of them, and lists of such
// lists multiply that.
constexpr int kMaxElementsWithoutBytes = 65536;

bool ParseValue(lua_State* L, PacketReader& r, const PktDefine& d, std::string_view name, int top, int depth);

// Sets T[name] (T at `table`); needs three free stack slots.
void ParseMember(lua_State* L, PacketReader& r, const PktDefine& member, const std::string& name, int table, int top,
                 int depth) {
  const PktDefine& d = Resolve(member);
  lua_pushlstring(L, name.data(), name.size());
  if (d.isArray) {
    uint16_t count = r.ReadUint16();
    lua_createtable(L, static_cast<int>(std::min<size_t>(count, r.Remaining())), 0);
    int list = top + 2;
    for (int i = 1; i <= count; ++i) {
      int32_t start = r.Seek();
      bool pushed = ParseValue(L, r, d, name, list, depth);
      if (r.Seek() == start && ++PacketHelper::Codec().walk.elementsWithoutBytes > kMaxElementsWithoutBytes)
        throw PacketError(engine::Format("Packet lists more than {0} elements that carry no bytes.\n",
                                         kMaxElementsWithoutBytes));
      if (pushed) lua_rawseti(L, list, i);
    }
  } else if (!ParseValue(L, r, d, name, top + 1, depth)) {
    lua_settop(L, top);
    return;
  }
  lua_rawset(L, table);
}

void ParseMembers(lua_State* L, PacketReader& r, const PktMemberList& members, int table, int top, int depth) {
  if (!members) return;
  NeedParseStack(L, depth);
  for (const PktDefine& m : *members) ParseMember(L, r, m, m.name, table, top, depth);
}

// Pushes one value of d's type; false (nothing pushed) for the types without bytes.
bool ParseValue(lua_State* L, PacketReader& r, const PktDefine& d, std::string_view name, int top, int depth) {
  switch (d.type) {
    case P_INT8: lua_pushnumber(L, r.ReadInt8()); return true;
    case P_INT16: lua_pushnumber(L, r.ReadInt16()); return true;
    case P_INT32: lua_pushnumber(L, r.ReadInt32()); return true;
    case P_UINT8: lua_pushnumber(L, r.ReadUint8()); return true;
    case P_UINT16: lua_pushnumber(L, r.ReadUint16()); return true;
    case P_UINT32: lua_pushnumber(L, r.ReadUint32()); return true;
    case P_INT64: ScriptValue::PushInt64(L, r.ReadInt64()); return true;
    case P_UINT64: ScriptValue::PushInt64(L, static_cast<int64_t>(r.ReadUint64())); return true;
    case P_STRING: ScriptValue::PushText(L, r.ReadBytes(r.ReadUint8())); return true;
    case P_STRING2: ScriptValue::PushText(L, r.ReadBytes(r.ReadUint16())); return true;
    case P_STRING4: ScriptValue::PushText(L, r.ReadBytes(r.ReadUint32())); return true;
    case P_MIXED: Mixed::RestoreValue(L, r); return true;
    case P_BUFFER:
    case P_BUFFER2:
    case P_BUFFER4:
      return false;
    case P_MAP: {
      uint16_t count = r.ReadUint16();
      // Every entry takes at least its 2-byte field number.
      lua_createtable(L, 0, static_cast<int>(std::min<size_t>(count, r.Remaining() / 2)));
      NeedParseStack(L, depth);
      for (int i = 0; i < count; ++i) {
        uint16_t fieldNo = r.ReadUint16();
        const PktField* field = PacketHelper::Field(fieldNo);
        if (!field) throw PacketError(engine::Format("Bad fieldNo ({0}).\n", fieldNo));
        ParseMember(L, r, field->define, field->name, top + 1, top + 1, depth + 1);
      }
      return true;
    }
    case P_USER_DEFINED: {
      size_t n = d.membersList ? d.membersList->size() : 0;
      lua_createtable(L, 0, static_cast<int>(std::min<size_t>(n, 1024)));
      ParseMembers(L, r, d.membersList, top + 1, top + 1, depth + 1);
      return true;
    }
    default:
      NotWritable(d, name);
  }
}

// Stack: bytes. Pushes the table.
void Parse(lua_State* L) {
  std::span<const uint8_t> bytes;
  if (!binding::TryGetBytes(L, 1, bytes))
    throw PacketError(engine::Format("ParsePacket: bytes or a string expected, not a {0}.\n", luaL_typename(L, 1)));
  if (bytes.size() > INT32_MAX) throw PacketError("ParsePacket: packet too long.\n");
  PacketReader r;
  r.InitBuffer(bytes, 0, static_cast<int32_t>(bytes.size()));
  PacketHelper::Codec().walk.elementsWithoutBytes = 0;
  uint16_t cmdNo = r.ReadUint16();
  const PktInterface* message = PacketHelper::Interface(cmdNo);
  if (!message) throw PacketError(engine::Format("Invalid command no({0})\n", cmdNo));
  size_t n = message->membersList ? message->membersList->size() : 0;
  lua_createtable(L, 0, static_cast<int>(std::min<size_t>(n, 1024)) + 2);
  int table = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));  // "MsgId", interned once at registration
  lua_pushnumber(L, cmdNo);
  lua_rawset(L, table);
  lua_pushvalue(L, lua_upvalueindex(2));  // "MsgStr"
  lua_pushlstring(L, message->name.data(), message->name.size());
  lua_rawset(L, table);
  ParseMembers(L, r, message->membersList, table, table, 0);
  lua_settop(L, table);
}

// ---- entry points ----

// Marks a walk as running. LuaJIT raises its errors as exceptions that unwind C++
// frames, so the mark is cleared on every way out, a Lua error thrown from inside the
// walk (out of memory) included.
struct BusyMark {
  explicit BusyMark(bool& busy) : busy_(busy) { busy_ = true; }
  ~BusyMark() { busy_ = false; }
  BusyMark(const BusyMark&) = delete;
  BusyMark& operator=(const BusyMark&) = delete;

 private:
  bool& busy_;
};

// The script-facing function: checks the argument count, runs the walk, and turns a
// thrown failure into a Lua error carrying its message, raised once the walk's frames
// are gone.
template <int Args, void (*Walk)(lua_State*)>
int Entry(lua_State* L) {
  int n = lua_gettop(L);
  if (n != Args) {
    lua_pushfstring(L, Args == 2 ? "BuildPacket: 2 arguments expected (cmdNo, table), got %d.\n"
                                 : "ParsePacket: 1 argument expected (bytes), got %d.\n",
                    n);
    return lua_error(L);
  }
  bool& busyFlag = PacketHelper::BusyFlag();
  if (busyFlag) {
    lua_pushstring(L, "LuaPacket: called again while a packet is being built or parsed.\n");
    return lua_error(L);
  }
  int r = 0;
  {
    BusyMark busy(busyFlag);
    r = binding::CatchToMessage(L, [L] {
      Walk(L);
      return 1;
    });
  }
  if (r < 0) return lua_error(L);
  return 1;
}

}  // namespace

int PacketHelper::BuildPacket(lua_State* L) { return Entry<2, Build>(L); }
int PacketHelper::ParsePacket(lua_State* L) { return Entry<1, Parse>(L); }

}  // namespace GameHost

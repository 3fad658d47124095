#include "packet/PacketBinding.h"

#include <optional>
#include <string>
#include <vector>

#include "binding/Binding.h"
#include "binding/ByteArray.h"
#include "packet/GeneratedCodec.h"
#include "packet/PacketHelper.h"
#include "packet/ScriptValue.h"

namespace GameHost {

namespace {

// Scripts see a member list as a table of PktDefine copies, or nil for none. Assigning
// one replaces the list; a list is never changed in place, so the members that other
// definitions copied earlier keep what they had.
using MemberTable = std::optional<std::vector<PktDefine>>;

MemberTable ToTable(const PktMemberList& list) {
  if (!list) return std::nullopt;
  return *list;
}

PktMemberList ToList(MemberTable table) {
  if (!table) return nullptr;
  return std::make_shared<const std::vector<PktDefine>>(std::move(*table));
}

// Objects handed out by PktGetDefine and PktGetInterface are the registered ones: a
// change is seen by later lines and packets, but never in the middle of one (a garbage
// collector finalizer could otherwise pull a name or list from under the walk).
template <class T, class V>
auto Setter(V T::*field) {
  return [field](T& object, V value) {
    if (PacketHelper::Busy()) throw PacketError("Packet definitions cannot change while a packet is being built or parsed.");
    object.*field = std::move(value);
    PacketHelper::DefinitionsChanged();
  };
}

template <class T>
auto MembersSetter() {
  return [](T& object, MemberTable table) { Setter(&T::membersList)(object, ToList(std::move(table))); };
}

}  // namespace

void BindPacketHelper(lua_State* L) {
  binding::Class<PacketHelper>(L, "GameHost.PacketHelper")
      .StaticFunction("PktAddDefine", [](const std::string& line) { PacketHelper::PktAddDefine(line); })
      .StaticFunction("PktAddField", [](const std::string& line) { PacketHelper::PktAddField(line); })
      .StaticFunction("PktAddInterface",
                      [](int32_t cmdNo, const std::string& line) { PacketHelper::PktAddInterface(cmdNo, line); })
      .StaticFunction("PktGetInterface", [](int32_t cmdNo) { return PacketHelper::PktGetInterface(cmdNo); })
      .StaticFunction("PktGetDefine", [](const std::string& name) { return PacketHelper::PktGetDefine(name); });
}

void BindPktDefine(lua_State* L) {
  binding::Class<PktDefine>(L, "GameHost.PktDefine")
      .Factory([](std::string name, int32_t type, MemberTable membersList, bool isArray, int32_t encapType) {
        return PktDefine{std::move(name), static_cast<PACKET_DEFINE_TYPE>(type), ToList(std::move(membersList)),
                         isArray, encapType};
      })
      .Property("name", &PktDefine::name, Setter(&PktDefine::name))
      .Property("type", [](const PktDefine& d) { return static_cast<int32_t>(d.type); },
                [](PktDefine& d, int32_t type) { Setter(&PktDefine::type)(d, static_cast<PACKET_DEFINE_TYPE>(type)); })
      .Property("membersList", [](const PktDefine& d) { return ToTable(d.membersList); }, MembersSetter<PktDefine>())
      .Property("isArray", &PktDefine::isArray, Setter(&PktDefine::isArray))
      .Property("encapType", &PktDefine::encapType, Setter(&PktDefine::encapType));
}

void BindPktInterface(lua_State* L) {
  binding::Class<PktInterface>(L, "GameHost.PktInterface")
      .Factory([](int32_t cmdNo, std::string name, MemberTable membersList) {
        return PktInterface{cmdNo, std::move(name), ToList(std::move(membersList))};
      })
      .Property("cmdNo", &PktInterface::cmdNo, Setter(&PktInterface::cmdNo))
      .Property("name", &PktInterface::name, Setter(&PktInterface::name))
      .Property("membersList", [](const PktInterface& i) { return ToTable(i.membersList); },
                MembersSetter<PktInterface>());
}

void PacketHelper::Register(lua_State* L) {
  binding::RegisterByteArray(L);
  ScriptValue::Install(L);
  lua_getglobal(L, "LuaPacket");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "LuaPacket");
  }
  lua_pushcfunction(L, &PacketHelper::BuildPacket);
  lua_setfield(L, -2, "BuildPacket");
  lua_pushliteral(L, "MsgId");
  lua_pushliteral(L, "MsgStr");
  lua_pushcclosure(L, &PacketHelper::ParsePacket, 2);
  lua_setfield(L, -2, "ParsePacket");
  if (GeneratedCodeEnabled()) GeneratedCodec::Install(L, -1);
  lua_pop(L, 1);
}

}  // namespace GameHost

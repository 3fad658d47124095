#pragma once
// The scripts' interface to the packet codec: GameHost.PacketHelper, whose static
// functions register message descriptions in the host's PacketCodec, and the global
// table LuaPacket with BuildPacket(cmdNo, table) and ParsePacket(bytes). Game thread only.
#include <cstdint>
#include <memory>
#include <string_view>

#include <lua.hpp>

#include "packet/PacketCodec.h"

namespace GameHost {

class PacketHelper {
 public:
  static constexpr int MAX_PACKET_COUNT = PacketCodec::MAX_PACKET_COUNT;

  // The host's codec, made on first use; it lives as long as the process, as the
  // descriptions the scripts registered at start-up must.
  static PacketCodec& Codec();
  // Makes `codec` the host's codec from now on (each test brings a fresh one).
  static void Use(std::shared_ptr<PacketCodec> codec);

  // "encap:array Item=uint32 id, uint16 count"
  static void PktAddDefine(std::string_view line) { Codec().AddDefine(line); }
  // "int32 level(3)"
  static void PktAddField(std::string_view line) { Codec().AddField(line); }
  // 1001, "void login(string account, uint32 zone)"
  static void PktAddInterface(int32_t cmdNo, std::string_view line) { Codec().AddInterface(cmdNo, line); }
  static std::shared_ptr<PktInterface> PktGetInterface(int32_t cmdNo) { return Codec().GetInterface(cmdNo); }
  static std::shared_ptr<PktDefine> PktGetDefine(std::string_view name) { return Codec().GetDefine(name); }

  static const PktInterface* Interface(uint16_t cmdNo) { return Codec().Interface(cmdNo); }
  static const PktField* Field(int32_t index) { return Codec().Field(index); }
  static PktMemberList ParseMemberList(std::string_view text) { return Codec().ParseMemberList(text); }
  // The registered name of a basic type ("int32"), "structure" for script types.
  static const char* TypeName(int32_t type);

  // Adds the global table LuaPacket to the state (PacketBinding.cpp).
  static void Register(lua_State* L);
  // The LuaPacket entries: BuildPacket(cmdNo, table), and ParsePacket(bytes) with the key
  // names "MsgId" and "MsgStr" as its upvalues.
  static int BuildPacket(lua_State* L);
  static int ParsePacket(lua_State* L);
  // True while a build or parse walks the definitions (they must not change then).
  static bool Busy() { return BusyFlag(); }
  static bool& BusyFlag();
  // Changes whenever a registered message may read differently (a new field or message,
  // a definition changed from a script, another codec): compiled per-message code older
  // than it is dropped.
  static uint32_t& DefinitionsVersion();
  static void DefinitionsChanged() { ++DefinitionsVersion(); }
  // Whether LuaPacket dispatches to generated per-message code (setting
  // "packetGeneratedCode", read by Register); the C++ walk serves everything otherwise.
  static bool GeneratedCodeEnabled();
};

}  // namespace GameHost

#pragma once
// The process-wide registries of the message descriptions that the scripts write at
// start-up (types, numbered fields, messages), and the LuaPacket script functions that
// build and parse packet bodies by following them. Game thread only.
#include <cstdint>
#include <memory>
#include <string_view>

#include <lua.hpp>

#include "packet/PacketDefine.h"

namespace GameHost {

class PacketHelper {
 public:
  static constexpr int MAX_PACKET_COUNT = 65536;

  // Each fails with PacketError and then registers nothing.
  // "encap:array Item=uint32 id, uint16 count"
  static void PktAddDefine(std::string_view line);
  // "int32 level(3)"
  static void PktAddField(std::string_view line);
  // 1001, "void login(string account, uint32 zone)"
  static void PktAddInterface(int32_t cmdNo, std::string_view line);
  // The registered message, or null for an empty slot; outside 0..65535 fails.
  static std::shared_ptr<PktInterface> PktGetInterface(int32_t cmdNo);
  // The registered type; a name that is not registered fails.
  static std::shared_ptr<PktDefine> PktGetDefine(std::string_view name);

  // Lookups of the build and parse walk.
  static const PktInterface* Interface(uint16_t cmdNo);
  static const PktField* Field(int32_t index);
  // The member list of a structure or message line; null for an empty text.
  static PktMemberList ParseMemberList(std::string_view text);
  // The registered name of a basic type ("int32"), "structure" for script types.
  static const char* TypeName(int32_t type);

  // Adds the global table LuaPacket with BuildPacket(cmdNo, table) and
  // ParsePacket(bytes) to the state.
  static void Register(lua_State* L);
  // True while a build or parse walks the registries (they must not change then).
  static bool Busy();

  // Back to the sixteen basic types and nothing else (tests).
  static void Reset();
};

}  // namespace GameHost

#pragma once
// Which road LuaPacket takes in the packet tests: the generated per-message code (the
// default) or, with GH_PACKET_CODEC=walk in the environment, the C++ walk alone. ctest
// runs the packet tests once per road. Call before PacketHelper::Register.
#include <cstdlib>
#include <string_view>

#include "engine/base/Settings.h"

inline bool WalkOnly() {
  const char* road = std::getenv("GH_PACKET_CODEC");
  return road && std::string_view(road) == "walk";
}

inline void ChooseCodecPath() { engine::Settings::SetValue("packetGeneratedCode", WalkOnly() ? 0 : 1); }

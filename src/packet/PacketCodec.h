#pragma once
// One packet codec: the message descriptions the scripts register at start-up (types,
// numbered fields, messages) and the working state of the LuaPacket walk that builds
// and parses packet bodies by following them. The host has one, reached through the
// static functions of PacketHelper (the scripts' interface). Game thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "packet/PacketDefine.h"
#include "packet/PacketWriter.h"

namespace GameHost {

class PacketCodec {
 public:
  static constexpr int MAX_PACKET_COUNT = 65536;

  // The sixteen basic types and nothing else.
  PacketCodec();
  PacketCodec(const PacketCodec&) = delete;
  PacketCodec& operator=(const PacketCodec&) = delete;

  // Each fails with PacketError and then registers nothing.
  void AddDefine(std::string_view line);
  void AddField(std::string_view line);
  void AddInterface(int32_t cmdNo, std::string_view line);
  // The registered message, or null for an empty slot; outside 0..65535 fails.
  std::shared_ptr<PktInterface> GetInterface(int32_t cmdNo) const;
  // The registered type; a name that is not registered fails.
  std::shared_ptr<PktDefine> GetDefine(std::string_view name) const;

  // Lookups of the build and parse walk.
  const PktInterface* Interface(uint16_t cmdNo) const { return interfaces_[cmdNo].get(); }
  const PktField* Field(int32_t index) const;
  // The member list of a structure or message line; null for an empty text.
  PktMemberList ParseMemberList(std::string_view text) const;

  // What a build or parse keeps between calls (the writer's buffer is reused).
  struct Walk {
    PacketWriter writer;     // the body being built, its buffer reused
    int elementsWithoutBytes = 0;  // of the running parse
  };
  Walk walk;

 private:
  std::unordered_map<std::string, std::shared_ptr<PktDefine>> defines_;
  std::unordered_map<int32_t, PktField> fields_;
  std::vector<std::shared_ptr<PktInterface>> interfaces_;
};

}  // namespace GameHost

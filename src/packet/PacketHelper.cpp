/*
 * Holds the process-wide codec, the busy flag and the definitions version in one state object,
 * which the static functions reach through State(), and names the basic types for messages.
 */
#include "packet/PacketHelper.h"

#include <iterator>
#include <utility>

#include "engine/base/Settings.h"
#include "engine/base/ProcessState.h"

namespace GameHost {

namespace {

struct CodecState {
  std::shared_ptr<PacketCodec> codec;
  bool busy = false;
  // Kept rising across resets: generated code compares it with the number it was made at.
  uint32_t version = 0;
  void Reset() {
    codec.reset();
    busy = false;
    // Restarting at 0 could let the count climb back to, say, 5 and match code generated at 5 for
    // the discarded codec.
    ++version;
  }
};
CodecState& State() { return engine::ProcessState::Get<CodecState>(); }
std::shared_ptr<PacketCodec>& Current() { return State().codec; }

}  // namespace

PacketCodec& PacketHelper::Codec() {
  auto& codec = Current();
  // Also covers the time after Reset or a null passed to Use: the next call starts an empty codec.
  if (!codec) codec = std::make_shared<PacketCodec>();
  return *codec;
}

void PacketHelper::Use(std::shared_ptr<PacketCodec> codec) {
  Current() = std::move(codec);
  DefinitionsChanged();
}

bool& PacketHelper::BusyFlag() { return State().busy; }

uint32_t& PacketHelper::DefinitionsVersion() { return State().version; }

bool PacketHelper::GeneratedCodeEnabled() { return engine::Settings::GetInt("packetGeneratedCode") != 0; }

const char* PacketHelper::TypeName(int32_t type) {
  static constexpr const char* kNames[] = {"undefined", "int8",    "int16",   "int32",   "uint8",  "uint16",
                                           "uint32",    "fix32",   "string",  "string2", "string4", "buffer",
                                           "buffer2",   "buffer4", "map",     "mixed",   "int64",  "uint64"};
  // The table is indexed by the enum value, so its order must follow PACKET_DEFINE_TYPE. 17 gives
  // "uint64", while 18 and negative values fall through to "unknown".
  if (type >= 0 && type < static_cast<int32_t>(std::size(kNames))) return kNames[type];
  return type == P_USER_DEFINED ? "structure" : "unknown";
}


}  // namespace GameHost

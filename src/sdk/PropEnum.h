#pragma once
// The SDK properties that scripts may query. The Java side is asked by the value's name.
#include <cstdint>
#include <string>

namespace GameHost {

enum class PropEnum : int32_t { channelType = 0, game = 1, mac = 2, imei = 3, osVer = 4, terminInfo = 5, media = 6, exitGame = 7 };

// Name and value of every property, in value order.
struct PropEnumEntry {
  const char* name;
  PropEnum value;
};
inline constexpr PropEnumEntry kPropEnumEntries[] = {
    {"channelType", PropEnum::channelType}, {"game", PropEnum::game},     {"mac", PropEnum::mac},
    {"imei", PropEnum::imei},               {"osVer", PropEnum::osVer},   {"terminInfo", PropEnum::terminInfo},
    {"media", PropEnum::media},             {"exitGame", PropEnum::exitGame},
};

// The value's name; the number as text for a value outside the enumeration.
std::string PropEnumName(PropEnum prop);

}  // namespace GameHost

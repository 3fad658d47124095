#pragma once
// The data model of the message descriptions the scripts register: types, members,
// numbered fields and messages.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace GameHost {

enum PACKET_DEFINE_TYPE : int32_t {
  P_UNDEFINED = 0,
  P_INT8 = 1,
  P_INT16 = 2,
  P_INT32 = 3,
  P_UINT8 = 4,
  P_UINT16 = 5,
  P_UINT32 = 6,
  P_FIX32 = 7,
  P_STRING = 8,
  P_STRING2 = 9,
  P_STRING4 = 10,
  P_BUFFER = 11,
  P_BUFFER2 = 12,
  P_BUFFER4 = 13,
  P_MAP = 14,
  P_MIXED = 15,
  P_INT64 = 16,
  P_UINT64 = 17,
  P_USER_DEFINED = 255,
};

enum ENCAP_TYPE : int32_t { NONE = 0, ARRAY = 1, MAPPING = 2 };

struct PktDefine;
// A member list is never changed once built: a member that copies a type's list can
// share it, which has the meaning of a copy. Null stands for "no member list".
using PktMemberList = std::shared_ptr<const std::vector<PktDefine>>;

// One type, or one member of a structure or message.
struct PktDefine {
  std::string name;
  PACKET_DEFINE_TYPE type = P_UNDEFINED;
  PktMemberList membersList;
  bool isArray = false;
  int32_t encapType = NONE;
};

// One numbered field of the map type.
struct PktField {
  std::string name;
  std::string typeName;
  int32_t index = 0;
  PktDefine define;
};

// One message.
struct PktInterface {
  int32_t cmdNo = 0;
  std::string name;
  PktMemberList membersList;
};

// Every failure of the codec (registry, writer, reader, build, parse, mixed values).
class PacketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace GameHost

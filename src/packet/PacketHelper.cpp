#include "packet/PacketHelper.h"

#include <charconv>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/Format.h"
#include "packet/DefinitionLine.h"
#include "util/StringUtil.h"

namespace GameHost {

namespace {

struct Registry {
  std::unordered_map<std::string, std::shared_ptr<PktDefine>> allPktDefines;
  std::unordered_map<int32_t, PktField> allPktFields;
  std::vector<std::shared_ptr<PktInterface>> allPktInterfaces;

  Registry() { Fill(); }
  void Fill() {
    allPktDefines.clear();
    allPktFields.clear();
    allPktInterfaces.assign(PacketHelper::MAX_PACKET_COUNT, nullptr);
    static constexpr std::pair<const char*, PACKET_DEFINE_TYPE> kBasic[] = {
        {"int8", P_INT8},       {"int16", P_INT16},     {"int32", P_INT32},     {"int64", P_INT64},
        {"uint8", P_UINT8},     {"uint16", P_UINT16},   {"uint32", P_UINT32},   {"uint64", P_UINT64},
        {"string", P_STRING},   {"string2", P_STRING2}, {"string4", P_STRING4}, {"buffer", P_BUFFER},
        {"buffer2", P_BUFFER2}, {"buffer4", P_BUFFER4}, {"map", P_MAP},         {"mixed", P_MIXED},
    };
    for (auto [name, type] : kBasic)
      allPktDefines.emplace(name, std::make_shared<PktDefine>(PktDefine{name, type, nullptr, false, NONE}));
  }
};

Registry& Reg() {
  static Registry registry;
  return registry;
}

std::string_view Trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  size_t begin = s.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(kSpace) - begin + 1);
}

}  // namespace

PktMemberList PacketHelper::ParseMemberList(std::string_view text) {
  auto pieces = StringUtil::ExplodeString(text, ",");
  if (!pieces) return nullptr;
  auto members = std::make_shared<std::vector<PktDefine>>();
  members->reserve(pieces->size());
  for (const std::string& raw : *pieces) {
    std::string_view piece = Trim(raw);
    size_t space = piece.find(' ');
    if (space == std::string_view::npos) throw PacketError("Bad pkt def desc :" + std::string(text));
    std::string typeName(Trim(piece.substr(0, space)));
    std::string_view name = Trim(piece.substr(space + 1));
    bool isArray = name.ends_with("[]");
    if (isArray) name.remove_suffix(2);
    auto it = Reg().allPktDefines.find(typeName);
    if (it == Reg().allPktDefines.end()) throw PacketError("Bad pkt def desc :" + std::string(text));
    const PktDefine& type = *it->second;
    members->push_back(PktDefine{std::string(name), type.type, type.membersList, isArray, type.encapType});
  }
  return members;
}

void PacketHelper::PktAddDefine(std::string_view line) {
  auto m = MatchDefinitionLine(LineSyntax::Define, line);
  if (!m) throw PacketError("Bad define format (" + std::string(line) + ").\n");
  // The pattern ignores case, the encapsulation words do not.
  std::string_view word = Trim((*m)[0]);
  int32_t encap = word == "array" ? ARRAY : word == "mapping" ? MAPPING : NONE;
  std::string name(Trim((*m)[1]));
  if (Reg().allPktDefines.contains(name))
    throw PacketError("Bad define name (" + std::string(line) + "), duplicated.\n");
  PktMemberList members = ParseMemberList(Trim((*m)[2]));
  Reg().allPktDefines.emplace(name, std::make_shared<PktDefine>(PktDefine{name, P_USER_DEFINED, members, false, encap}));
}

void PacketHelper::PktAddField(std::string_view line) {
  auto m = MatchDefinitionLine(LineSyntax::Field, line);
  if (!m) throw PacketError("Bad field format (" + std::string(line) + ").\n");
  std::string typeName(Trim((*m)[0]));
  std::string name(Trim((*m)[1]));
  std::string_view digits = (*m)[2];
  int32_t index = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
    throw PacketError("Bad field index (" + std::string(line) + "), not a number.\n");
  auto& reg = Reg();
  if (reg.allPktFields.contains(index))
    throw PacketError("Bad field index (" + std::string(line) + "), duplicated.\n");
  auto type = reg.allPktDefines.find(typeName);
  if (type == reg.allPktDefines.end()) throw PacketError("Bad field type (" + std::string(line) + ").\n");
  reg.allPktFields.emplace(index, PktField{name, typeName, index, *type->second});
}

void PacketHelper::PktAddInterface(int32_t cmdNo, std::string_view line) {
  auto m = MatchDefinitionLine(LineSyntax::Interface, line);
  if (!m) throw PacketError(engine::Format("Bad interface format ({0}).\n", cmdNo));
  if (static_cast<uint32_t>(cmdNo) >= MAX_PACKET_COUNT)
    throw PacketError(engine::Format("Bad message no ({0}), out of range.\n", cmdNo));
  auto& slot = Reg().allPktInterfaces[static_cast<size_t>(cmdNo)];
  if (slot) throw PacketError(engine::Format("Bad message no ({0}), duplicated.\n", cmdNo));
  PktMemberList members = ParseMemberList((*m)[1]);
  std::string name(Trim((*m)[0]));
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  slot = std::make_shared<PktInterface>(PktInterface{cmdNo, std::move(name), std::move(members)});
}

std::shared_ptr<PktInterface> PacketHelper::PktGetInterface(int32_t cmdNo) {
  if (static_cast<uint32_t>(cmdNo) >= MAX_PACKET_COUNT)
    throw PacketError(engine::Format("Bad message no ({0}), out of range.\n", cmdNo));
  return Reg().allPktInterfaces[static_cast<size_t>(cmdNo)];
}

std::shared_ptr<PktDefine> PacketHelper::PktGetDefine(std::string_view name) {
  auto it = Reg().allPktDefines.find(std::string(name));
  if (it == Reg().allPktDefines.end()) throw PacketError("Bad define name (" + std::string(name) + "), not found.\n");
  return it->second;
}

const PktInterface* PacketHelper::Interface(uint16_t cmdNo) { return Reg().allPktInterfaces[cmdNo].get(); }

const PktField* PacketHelper::Field(int32_t index) {
  auto& fields = Reg().allPktFields;
  auto it = fields.find(index);
  return it == fields.end() ? nullptr : &it->second;
}

const char* PacketHelper::TypeName(int32_t type) {
  static constexpr const char* kNames[] = {"undefined", "int8",    "int16",   "int32",   "uint8",  "uint16",
                                           "uint32",    "fix32",   "string",  "string2", "string4", "buffer",
                                           "buffer2",   "buffer4", "map",     "mixed",   "int64",  "uint64"};
  if (type >= 0 && type < static_cast<int32_t>(std::size(kNames))) return kNames[type];
  return type == P_USER_DEFINED ? "structure" : "unknown";
}

void PacketHelper::Reset() { Reg().Fill(); }

}  // namespace GameHost

/*
 * Builds the tables that describe packet layouts from text lines and answers lookups in them. The
 * constructor seeds the basic type names, and AddDefine puts composite types into the same map.
 * AddField and AddInterface resolve type names against that map while parsing, so a type must be
 * defined before a line that uses it. Each Add method does its checks before it stores, so a
 * rejected line leaves the tables as they were.
 */
#include "packet/PacketCodec.h"

#include <charconv>
#include <string>

#include "engine/base/Format.h"
#include "packet/DefinitionLine.h"
#include "packet/PacketHelper.h"
#include "util/StringUtil.h"

namespace GameHost {

namespace {

// Returns a view into `s`, so the result lives only as long as the caller's text. Text that is all
// white space gives an empty view.
std::string_view Trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  size_t begin = s.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(kSpace) - begin + 1);
}

}  // namespace

// One slot per message number, all null at first; a null slot is how AddInterface recognises a
// free number.
PacketCodec::PacketCodec() : interfaces_(MAX_PACKET_COUNT) {
  static constexpr std::pair<const char*, PACKET_DEFINE_TYPE> kBasic[] = {
      {"int8", P_INT8},       {"int16", P_INT16},     {"int32", P_INT32},     {"int64", P_INT64},
      {"uint8", P_UINT8},     {"uint16", P_UINT16},   {"uint32", P_UINT32},   {"uint64", P_UINT64},
      {"string", P_STRING},   {"string2", P_STRING2}, {"string4", P_STRING4}, {"buffer", P_BUFFER},
      {"buffer2", P_BUFFER2}, {"buffer4", P_BUFFER4}, {"map", P_MAP},         {"mixed", P_MIXED},
  };
  for (auto [name, type] : kBasic)
    defines_.emplace(name, std::make_shared<PktDefine>(PktDefine{name, type, nullptr, false, NONE}));
}

// Turns "uint32 id,string names[]" into two members: id as P_UINT32, and names as P_STRING with
// the array flag set. Returns null when the split yields no list, so callers store a null member
// list for such text.
PktMemberList PacketCodec::ParseMemberList(std::string_view text) const {
  auto pieces = StringUtil::ExplodeString(text, ",");
  if (!pieces) return nullptr;
  auto members = std::make_shared<std::vector<PktDefine>>();
  members->reserve(pieces->size());
  for (const std::string& raw : *pieces) {
    std::string_view piece = Trim(raw);
    // The piece is already trimmed, so the first space ends the type name. An empty piece or a
    // lone type name has no space and is rejected, and a tab alone does not count as the
    // separator.
    size_t space = piece.find(' ');
    if (space == std::string_view::npos) throw PacketError("Bad pkt def desc :" + std::string(text));
    std::string typeName(Trim(piece.substr(0, space)));
    std::string_view name = Trim(piece.substr(space + 1));
    bool isArray = name.ends_with("[]");
    if (isArray) name.remove_suffix(2);
    auto it = defines_.find(typeName);
    if (it == defines_.end()) throw PacketError("Bad pkt def desc :" + std::string(text));
    const PktDefine& type = *it->second;
    // The member takes over the define's type, encapsulation and member list pointer. Nested types
    // are thus resolved once, here, and share one list instead of being looked up by name later.
    members->push_back(PktDefine{std::string(name), type.type, type.membersList, isArray, type.encapType});
  }
  return members;
}

void PacketCodec::AddDefine(std::string_view line) {
  auto m = MatchDefinitionLine(LineSyntax::Define, line);
  if (!m) throw PacketError("Bad define format (" + std::string(line) + ").\n");
  // The pattern ignores case, the encapsulation words do not.
  std::string_view word = Trim((*m)[0]);
  int32_t encap = word == "array" ? ARRAY : word == "mapping" ? MAPPING : NONE;
  std::string name(Trim((*m)[1]));
  if (defines_.contains(name))
    throw PacketError("Bad define name (" + std::string(line) + "), duplicated.\n");
  // The name is stored only after its members are parsed, so a define that names itself as a
  // member type fails as unknown and no cycle can form.
  PktMemberList members = ParseMemberList(Trim((*m)[2]));
  defines_.emplace(name, std::make_shared<PktDefine>(PktDefine{name, P_USER_DEFINED, members, false, encap}));
}

void PacketCodec::AddField(std::string_view line) {
  auto m = MatchDefinitionLine(LineSyntax::Field, line);
  if (!m) throw PacketError("Bad field format (" + std::string(line) + ").\n");
  std::string typeName(Trim((*m)[0]));
  std::string name(Trim((*m)[1]));
  std::string_view digits = (*m)[2];
  int32_t index = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  // The whole text must be consumed: "12a" stops at the "a" and fails, and a number beyond int32_t
  // sets `ec`.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
    throw PacketError("Bad field index (" + std::string(line) + "), not a number.\n");
  if (fields_.contains(index))
    throw PacketError("Bad field index (" + std::string(line) + "), duplicated.\n");
  auto type = defines_.find(typeName);
  if (type == defines_.end()) throw PacketError("Bad field type (" + std::string(line) + ").\n");
  fields_.emplace(index, PktField{name, typeName, index, *type->second});
  PacketHelper::DefinitionsChanged();
}

void PacketCodec::AddInterface(int32_t cmdNo, std::string_view line) {
  auto m = MatchDefinitionLine(LineSyntax::Interface, line);
  if (!m) throw PacketError(engine::Format("Bad interface format ({0}).\n", cmdNo));
  // The cast turns a negative number into a huge one, -1 into 4294967295, so this one comparison
  // covers both ends of the range.
  if (static_cast<uint32_t>(cmdNo) >= MAX_PACKET_COUNT)
    throw PacketError(engine::Format("Bad message no ({0}), out of range.\n", cmdNo));
  auto& slot = interfaces_[static_cast<size_t>(cmdNo)];
  if (slot) throw PacketError(engine::Format("Bad message no ({0}), duplicated.\n", cmdNo));
  // Parsing comes before the slot is filled, so a bad member list leaves the number free for
  // another attempt.
  PktMemberList members = ParseMemberList((*m)[1]);
  std::string name(Trim((*m)[0]));
  // Only ASCII letters are raised; other bytes stay as they are, whatever the locale.
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  slot = std::make_shared<PktInterface>(PktInterface{cmdNo, std::move(name), std::move(members)});
  PacketHelper::DefinitionsChanged();
}

// A number in range but never registered gives null, while one out of range throws; callers have
// to handle both.
std::shared_ptr<PktInterface> PacketCodec::GetInterface(int32_t cmdNo) const {
  if (static_cast<uint32_t>(cmdNo) >= MAX_PACKET_COUNT)
    throw PacketError(engine::Format("Bad message no ({0}), out of range.\n", cmdNo));
  return interfaces_[static_cast<size_t>(cmdNo)];
}

std::shared_ptr<PktDefine> PacketCodec::GetDefine(std::string_view name) const {
  auto it = defines_.find(std::string(name));
  if (it == defines_.end()) throw PacketError("Bad define name (" + std::string(name) + "), not found.\n");
  return it->second;
}

// Unlike GetDefine, an unknown index is reported as null and not as an error.
const PktField* PacketCodec::Field(int32_t index) const {
  auto it = fields_.find(index);
  return it == fields_.end() ? nullptr : &it->second;
}

}  // namespace GameHost

/*
 * Checks the registry that PacketHelper builds from text lines: type definitions, fields by index
 * and interfaces by message number. An add call parses its line, resolves type names against the
 * definitions already registered and stores the result, which the lookup calls then return. These
 * are static calls that share one installed codec, so the fixture replaces it around each test.
 * Error texts are compared whole, including the line or number they quote. The last tests feed
 * very long lines to bound the stack and time that matching takes.
 */
#include "packet/PacketHelper.h"

#include <functional>

#include <gtest/gtest.h>

using namespace GameHost;

namespace {

class PacketRegistryTest : public ::testing::Test {
 protected:
  // The codec is shared state, so a leftover one would make names and numbers from an earlier test
  // count as duplicates. A new codec already holds the basic types, which is why tests can use
  // int8 or string without defining them.
  void SetUp() override { PacketHelper::Use(std::make_shared<PacketCodec>()); }
  void TearDown() override { PacketHelper::Use(nullptr); }
};

// Returns the PacketError message of f, or "no error" when it returns normally. Other exception
// types are not caught and fail the test.
std::string Error(const std::function<void()>& f) {
  try {
    f();
  } catch (const PacketError& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace

TEST_F(PacketRegistryTest, BasicTypesArePresentWithTheirValues) {
  const std::pair<const char*, PACKET_DEFINE_TYPE> basic[] = {
      {"int8", P_INT8},       {"int16", P_INT16},     {"int32", P_INT32},     {"int64", P_INT64},
      {"uint8", P_UINT8},     {"uint16", P_UINT16},   {"uint32", P_UINT32},   {"uint64", P_UINT64},
      {"string", P_STRING},   {"string2", P_STRING2}, {"string4", P_STRING4}, {"buffer", P_BUFFER},
      {"buffer2", P_BUFFER2}, {"buffer4", P_BUFFER4}, {"map", P_MAP},         {"mixed", P_MIXED},
  };
  for (auto [name, type] : basic) {
    auto d = PacketHelper::PktGetDefine(name);
    EXPECT_EQ(d->name, name);
    EXPECT_EQ(d->type, type);
    EXPECT_FALSE(d->membersList);
    EXPECT_FALSE(d->isArray);
    EXPECT_EQ(d->encapType, NONE);
  }
  // Lookup is case-sensitive: int32 is registered, Int32 is not.
  EXPECT_EQ(Error([] { PacketHelper::PktGetDefine("Int32"); }), "Bad define name (Int32), not found.\n");
}

TEST_F(PacketRegistryTest, DefineRegistersAStructureOfCopiedMembers) {
  PacketHelper::PktAddDefine("encap:array Item=uint32 id, uint16 count");
  auto item = PacketHelper::PktGetDefine("Item");
  EXPECT_EQ(item->type, P_USER_DEFINED);
  EXPECT_EQ(item->encapType, ARRAY);
  ASSERT_TRUE(item->membersList);
  ASSERT_EQ(item->membersList->size(), 2u);
  EXPECT_EQ((*item->membersList)[0].name, "id");
  EXPECT_EQ((*item->membersList)[0].type, P_UINT32);
  EXPECT_EQ((*item->membersList)[1].name, "count");
  EXPECT_EQ((*item->membersList)[1].type, P_UINT16);

  // A member takes the type's members as they are when the line is read.
  PacketHelper::PktAddDefine("  junk encap:mapping Bag= Item list[] , string  owner name ");
  // The line just added has text before encap: and uneven spacing. The match may start inside the
  // line, spaces around a member are dropped, and everything after the type name is the member
  // name, inner spaces included, so "string  owner name " yields "owner name".
  auto bag = PacketHelper::PktGetDefine("Bag");
  EXPECT_EQ(bag->encapType, MAPPING);
  const PktDefine& list = (*bag->membersList)[0];
  EXPECT_EQ(list.name, "list");
  EXPECT_TRUE(list.isArray);
  EXPECT_EQ(list.type, P_USER_DEFINED);
  EXPECT_EQ(list.encapType, ARRAY);
  // Both sides are pointers, so this checks that the member shares the member list of Item instead
  // of holding a second one.
  EXPECT_EQ(list.membersList, item->membersList);
  EXPECT_EQ((*bag->membersList)[1].name, "owner name");

  item->membersList = nullptr;  // a later change of the type does not reach the copy
  EXPECT_TRUE(PacketHelper::PktGetDefine("Bag")->membersList->front().membersList);
}

TEST_F(PacketRegistryTest, EncapsulationWordsAreExactWhileThePatternIgnoresCase) {
  // The word after encap: selects the encapsulation by exact spelling. One that is miscased, empty
  // or unknown is no error but falls back to NONE.
  PacketHelper::PktAddDefine("ENCAP:Array X=int8 a");
  PacketHelper::PktAddDefine("encap:mappinG Y=int8 a");
  PacketHelper::PktAddDefine("encap: Z=int8 a");
  PacketHelper::PktAddDefine("encap:whatever W=");
  EXPECT_EQ(PacketHelper::PktGetDefine("X")->encapType, NONE);
  EXPECT_EQ(PacketHelper::PktGetDefine("Y")->encapType, NONE);
  EXPECT_EQ(PacketHelper::PktGetDefine("Z")->encapType, NONE);
  // Nothing after the equals sign leaves membersList null, not an empty list.
  EXPECT_FALSE(PacketHelper::PktGetDefine("W")->membersList);
}

TEST_F(PacketRegistryTest, MemberListPieces) {
  // An empty piece between two commas is skipped. A piece holding just a space is not empty, and
  // it fails further down.
  auto two = PacketHelper::ParseMemberList("int8 a,,int8 b");
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[1].name, "b");
  // Empty text gives a null list, while text of commas alone gives a list with no members, so code
  // that walks the result must handle both.
  EXPECT_FALSE(PacketHelper::ParseMemberList(""));
  EXPECT_EQ(PacketHelper::ParseMemberList(",,")->size(), 0u);
  EXPECT_TRUE((*PacketHelper::ParseMemberList("int8 list[]"))[0].isArray);
  EXPECT_EQ((*PacketHelper::ParseMemberList("int8 list[]"))[0].name, "list");
  EXPECT_EQ(Error([] { PacketHelper::ParseMemberList("int8 a, ,int8 b"); }), "Bad pkt def desc :int8 a, ,int8 b");
  EXPECT_EQ(Error([] { PacketHelper::ParseMemberList("int8"); }), "Bad pkt def desc :int8");
  // The second member fails because type names are case-sensitive, and the message quotes the
  // whole list, not the failing piece.
  EXPECT_EQ(Error([] { PacketHelper::ParseMemberList("int8 a, Int8 b"); }), "Bad pkt def desc :int8 a, Int8 b");
}

TEST_F(PacketRegistryTest, DefineErrors) {
  // Basic types occupy the same names as user types, so int32 cannot be defined again.
  EXPECT_EQ(Error([] { PacketHelper::PktAddDefine("encap:array int32=int8 a"); }),
            "Bad define name (encap:array int32=int8 a), duplicated.\n");
  // The encap: prefix is mandatory, and a space between the name and the equals sign breaks the
  // match, although spaces after the equals sign are accepted.
  EXPECT_EQ(Error([] { PacketHelper::PktAddDefine("Item=int8 a"); }), "Bad define format (Item=int8 a).\n");
  EXPECT_EQ(Error([] { PacketHelper::PktAddDefine("encap:array Item =int8 a"); }),
            "Bad define format (encap:array Item =int8 a).\n");
  // A type must be defined before a line names it; the failing line adds nothing.
  EXPECT_EQ(Error([] { PacketHelper::PktAddDefine("encap:array A=B b"); }), "Bad pkt def desc :B b");
  EXPECT_EQ(Error([] { PacketHelper::PktGetDefine("A"); }), "Bad define name (A), not found.\n");
  PacketHelper::PktAddDefine("encap:array B=int8 x");
  // The line that failed above now succeeds because B exists. Had the failure left an entry for A,
  // this would be reported as a duplicate.
  PacketHelper::PktAddDefine("encap:array A=B b");
  EXPECT_EQ(PacketHelper::PktGetDefine("A")->membersList->front().type, P_USER_DEFINED);
}

TEST_F(PacketRegistryTest, Fields) {
  PacketHelper::PktAddField("int32 level(3)");
  const PktField* f = PacketHelper::Field(3);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->name, "level");
  EXPECT_EQ(f->typeName, "int32");
  EXPECT_EQ(f->index, 3);
  EXPECT_EQ(f->define.type, P_INT32);
  EXPECT_FALSE(PacketHelper::Field(4));

  EXPECT_EQ(Error([] { PacketHelper::PktAddField("int32 other(3)"); }), "Bad field index (int32 other(3)), duplicated.\n");
  EXPECT_EQ(Error([] { PacketHelper::PktAddField("Int32 other(4)"); }), "Bad field type (Int32 other(4)).\n");
  EXPECT_EQ(Error([] { PacketHelper::PktAddField("int32 other 4"); }), "Bad field format (int32 other 4).\n");
  EXPECT_EQ(Error([] { PacketHelper::PktAddField("int32 other(x4)"); }), "Bad field index (int32 other(x4)), not a number.\n");
  // The index is all digits but too large for a 32-bit integer, and overflow gets the same message
  // as text that is not a number.
  EXPECT_EQ(Error([] { PacketHelper::PktAddField("int32 other(99999999999)"); }),
            "Bad field index (int32 other(99999999999)), not a number.\n");
  // The line with the unknown type Int32 named index 4, so this shows that a rejected field is not
  // stored.
  EXPECT_FALSE(PacketHelper::Field(4));
}

TEST_F(PacketRegistryTest, Interfaces) {
  PacketHelper::PktAddInterface(1001, "void login(string account, uint32 zone)");
  auto login = PacketHelper::PktGetInterface(1001);
  ASSERT_TRUE(login);
  EXPECT_EQ(login->cmdNo, 1001);
  // Interface names are stored in upper case, so login is kept as LOGIN.
  EXPECT_EQ(login->name, "LOGIN");
  EXPECT_EQ(login->membersList->size(), 2u);
  EXPECT_EQ(PacketHelper::Interface(1001), login.get());

  // 65535 is the highest message number accepted, and void matches in either case. An empty
  // parameter list gives a null membersList, as empty member text does.
  PacketHelper::PktAddInterface(65535, "VOID Ping()");
  EXPECT_FALSE(PacketHelper::PktGetInterface(65535)->membersList);
  // An unused number within range gives null, while one outside the range throws, as the last two
  // checks show.
  EXPECT_FALSE(PacketHelper::PktGetInterface(7));

  EXPECT_EQ(Error([] { PacketHelper::PktAddInterface(65536, "void x()"); }), "Bad message no (65536), out of range.\n");
  EXPECT_EQ(Error([] { PacketHelper::PktAddInterface(-1, "void x()"); }), "Bad message no (-1), out of range.\n");
  EXPECT_EQ(Error([] { PacketHelper::PktAddInterface(1001, "void x()"); }), "Bad message no (1001), duplicated.\n");
  EXPECT_EQ(Error([] { PacketHelper::PktAddInterface(5, "login(string a)"); }), "Bad interface format (5).\n");
  EXPECT_EQ(Error([] { PacketHelper::PktAddInterface(5, "void x(strin a)"); }), "Bad pkt def desc :strin a");
  // Both failing lines above used number 5, one for its format and one for an unknown type, and
  // neither registered it.
  EXPECT_FALSE(PacketHelper::PktGetInterface(5));
  EXPECT_EQ(Error([] { PacketHelper::PktGetInterface(65536); }), "Bad message no (65536), out of range.\n");
  EXPECT_EQ(Error([] { PacketHelper::PktGetInterface(-1); }), "Bad message no (-1), out of range.\n");
}

TEST_F(PacketRegistryTest, LongLinesAreMatchedWithoutExhaustingTheStack) {
  // The members m0 to m19999 make about 249,000 characters. A matcher that recurses for each
  // character or repetition would need stack in proportion to that.
  std::string members = "int8 m0";
  for (int i = 1; i < 20000; ++i) members += ", int8 m" + std::to_string(i);
  PacketHelper::PktAddInterface(1, "void big(" + members + ")");
  EXPECT_EQ(PacketHelper::PktGetInterface(1)->membersList->size(), 20000u);
  PacketHelper::PktAddDefine("encap:array Big=" + members);
  EXPECT_EQ(PacketHelper::PktGetDefine("Big")->membersList->back().name, "m19999");
  // One unbroken word tests the same limit within a single token. The error is about the type, not
  // the format, so the pattern did match the whole line.
  std::string word(200000, 'a');
  EXPECT_EQ(Error([&] { PacketHelper::PktAddField(word + " x(3)"); }), "Bad field type (" + word + " x(3)).\n");
}

// Lines shaped to make a backtracking matcher try every start against the rest of the
// line. At 1 MiB each, anything worse than linear would run far past the test time-out.
TEST_F(PacketRegistryTest, HostileLinesAreMatchedInLinearTime) {
  constexpr size_t kSize = size_t{1} << 20;
  // Appends whole pieces, so a line ends at kSize or slightly past it.
  auto repeat = [](std::string_view piece) {
    std::string line;
    while (line.size() < kSize) line += piece;
    return line;
  };
  struct Case {
    std::function<void(const std::string&)> add;
    std::string line;
    std::string error;
  };
  // Each line offers many places to begin a match and no way to finish one: xs has no space or
  // bracket, voids opens brackets without closing them, spaced has words but no index, and encaps
  // repeats the prefix without an equals sign.
  const std::string xs = repeat("x"), voids = repeat("void ("), spaced = repeat("a "), encaps = repeat("encap:a ");
  const Case cases[] = {
      {[](auto& l) { PacketHelper::PktAddField(l); }, xs, "Bad field format (" + xs + ").\n"},
      {[](auto& l) { PacketHelper::PktAddField(l); }, spaced, "Bad field format (" + spaced + ").\n"},
      {[](auto& l) { PacketHelper::PktAddInterface(1, l); }, voids, "Bad interface format (1).\n"},
      {[](auto& l) { PacketHelper::PktAddInterface(1, l); }, xs, "Bad interface format (1).\n"},
      {[](auto& l) { PacketHelper::PktAddDefine(l); }, encaps, "Bad define format (" + encaps + ").\n"},
      {[](auto& l) { PacketHelper::PktAddDefine(l); }, "encap:a" + spaced, "Bad define format (encap:a" + spaced + ").\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Error([&] { c.add(c.line); }), c.error) << c.line.substr(0, 16);

  // The first match is still the one found, after a long run of near-misses.
  PacketHelper::PktAddField(xs + " int32 level(5)");
  // The run of x could be a type with int32 as its name, but a space follows instead of a bracket,
  // so the match has to begin later, at int32.
  ASSERT_TRUE(PacketHelper::Field(5));
  EXPECT_EQ(PacketHelper::Field(5)->typeName, "int32");
  EXPECT_EQ(PacketHelper::Field(5)->name, "level");
  PacketHelper::PktAddInterface(2, xs + "void ping(int8 a)");
  // Here void directly follows the run of x, so the pattern does not need a word boundary before
  // it.
  EXPECT_EQ(PacketHelper::PktGetInterface(2)->name, "PING");
}

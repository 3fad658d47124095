// Argument and result conversions, their errors, and overload choice.
#include <cstdint>
#include <optional>

#include "BindingTestSupport.h"

namespace {

// Holds no data; the tests use it only as the Lua name under which the static functions below are
// registered.
struct Echo {};

// Returns its argument unchanged, so a bound call passes through the conversion from Lua to T and
// then the one back, and a table row checks both.
template <class T>
T Same(T v) {
  return v;
}

class ConvertTest : public bindingtest::LuaTest {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    // Types returned as they came use Same; the lambdas cover arguments that need handling, such
    // as a C string, which arrives as a null pointer for nil. Both Random overloads take two
    // arguments and differ only in kind, while the Loops ones differ in count. The float Random
    // keeps three characters, since std::to_string(2.5) gives "2.500000".
    binding::Class<Echo>(lua, "Echo")
        .StaticFunction("Int32", &Same<int32_t>)
        .StaticFunction("UInt8", &Same<uint8_t>)
        .StaticFunction("Int64", &Same<int64_t>)
        .StaticFunction("UInt64", &Same<uint64_t>)
        .StaticFunction("Double", &Same<double>)
        .StaticFunction("Bool", &Same<bool>)
        .StaticFunction("Str", &Same<std::string>)
        .StaticFunction("View", [](std::string_view s) { return std::string(s) + "!"; })
        .StaticFunction("CStr", [](const char* s) { return std::string(s ? s : "(null)"); })
        .StaticFunction("Bytes", [](binding::Bytes b) { return b.ToVector(); })
        .StaticFunction("List", &Same<std::vector<int>>)
        .StaticFunction("Opt", [](std::optional<int> v) { return v; })
        .StaticFunction("Map", [](std::map<std::string, int> m) {
          int sum = 0;
          // Weights each value by its key's length, so keys and values must both arrive intact: {a
          // = 1, bb = 2} gives 1*1 + 2*2 = 5.
          for (auto& [k, v] : m) sum += static_cast<int>(k.size()) * v;
          // Added after the loop, so the sum does not include itself.
          m["total"] = sum;
          return m;
        })
        .StaticFunction("Vec3", &Same<glm::vec3>)
        .StaticFunction("Quat", &Same<glm::quat>)
        .StaticFunction("Color", &Same<binding::Color>)
        .StaticFunction("Kind", [](binding::LuaValue v) { return std::string(lua_typename(v.L, v.Type())); })
        .StaticFunction("Pair", [](int a) { return std::tuple<int, std::string>(a, "x"); })
        .StaticFunction("Random", [](int a, int b) { return "int " + std::to_string(a + b); },
                        [](float a, float b) { return "float " + std::to_string(a + b).substr(0, 3); })
        .StaticFunction("Loops", [](int n) { return n; }, [](int n, bool yoyo) { return yoyo ? -n : n; });
  }
};

struct Case {
  const char* expr;      // evaluated with tostring()
  const char* expected;  // the text, or the fragment of the error message
  // True expects the script to fail with a message containing the text; false expects the result's
  // text to equal it exactly.
  bool error;
};

TEST_F(ConvertTest, ValuesAndTheirErrors) {
  // Two kinds of failure appear here. A wrong argument count or kind gives "no overload ...
  // matches", while a value of a fitting kind that cannot be converted, such as 256 for uint8,
  // names the argument. Table contents are judged only during conversion, so {1, 'x'} reports
  // element 2. Fractions are cut toward zero, so -2.9 gives -2. An int64 comes back as a plain Lua
  // number, which is why 2^53 prints with 14 significant digits.
  const Case cases[] = {
      {"Echo.Int32(5)", "5", false},
      {"Echo.Int32(2.9)", "2", false},
      {"Echo.Int32(-2.9)", "-2", false},
      {"Echo.Int32('12')", "12", false},
      {"Echo.Int32(2147483647)", "2147483647", false},
      {"Echo.Int32(3000000000)", "Echo.Int32: argument 1: 3000000000 is out of range for int32", true},
      {"Echo.Int32(0/0)", "int32 expected, got nan", true},
      {"Echo.Int32(nil)", "no overload of Echo.Int32 matches (nil); expected (int32)", true},
      {"Echo.Int32({})", "no overload of Echo.Int32 matches (table)", true},
      {"Echo.Int32('x')", "no overload of Echo.Int32 matches (string)", true},
      {"Echo.Int32()", "no overload of Echo.Int32 matches ()", true},
      {"Echo.Int32(1, 2)", "no overload of Echo.Int32 matches (number, number)", true},
      {"Echo.UInt8(255)", "255", false},
      {"Echo.UInt8(256)", "256 is out of range for uint8", true},
      {"Echo.UInt8(-1)", "-1 is out of range for uint8", true},
      {"Echo.Int64(2^53)", "9.007199254741e+15", false},
      {"Echo.Int64(-5LL)", "-5", false},
      {"Echo.UInt64(7ULL)", "7", false},
      {"Echo.Int64(0x8000000000000000ULL)", "9223372036854775808 is out of range for int64", true},
      {"Echo.UInt64(-1LL)", "-1 is out of range for uint64", true},
      {"Echo.Double(0.25)", "0.25", false},
      {"Echo.Bool(false)", "false", false},
      {"Echo.Bool(1)", "no overload of Echo.Bool matches (number); expected (bool)", true},
      {"Echo.Str(12)", "12", false},
      {"Echo.Str(true)", "expected (string)", true},
      {"Echo.View('a')", "a!", false},
      {"Echo.CStr(nil)", "(null)", false},
      {"Echo.Bytes('abc')", "abc", false},
      {"#Echo.Bytes('a\\0b')", "3", false},
      {"Echo.Bytes(Echo.Bytes('xy'))", "xy", false},
      {"Echo.Bytes(5)", "expected (bytes)", true},
      {"table.concat(Echo.List({1, 2, 3}), ',')", "1,2,3", false},
      {"#Echo.List({})", "0", false},
      {"Echo.List({1, 'x'})", "Echo.List: argument 1: element 2: int32 expected, got string", true},
      {"Echo.List({1, 1e10})", "element 2: 10000000000 is out of range for int32", true},
      {"Echo.Map({a = 1, bb = 2}).total", "5", false},
      {"Echo.Map({a = 'x'})", "argument 1: value: int32 expected, got string", true},
      {"Echo.Map({[{}] = 1})", "argument 1: key: string expected, got table", true},
      {"Echo.Opt()", "nil", false},
      {"Echo.Opt(nil)", "nil", false},
      {"Echo.Opt(4)", "4", false},
      {"Echo.Vec3({x = 1, y = 2}).z", "0", false},
      {"Echo.Vec3({x = 1, y = 2, z = 3}).y", "2", false},
      {"Echo.Vec3({x = 'a'})", "field 'x' must be a number, got string", true},
      {"Echo.Quat({}).w", "1", false},
      {"Echo.Color({r = 0.5}).a", "1", false},
      {"Echo.Kind(nil) .. Echo.Kind({}) .. Echo.Kind(print)", "niltablefunction", false},
      {"select('#', Echo.Pair(1))", "2", false},
      {"select(2, Echo.Pair(1))", "x", false},
  };
  for (const Case& c : cases) {
    // All rows share the two checks below, so a failure needs the expression to tell which row it
    // was.
    SCOPED_TRACE(c.expr);
    if (c.error) {
      // The assignment turns any expression into a statement, as Lua rejects a bare one such as
      // #x.
      EXPECT_CONTAINS(Error(std::string("local _ = ") + c.expr), c.expected);
    } else {
      EXPECT_EQ(Str(c.expr), c.expected);
    }
  }
}

TEST_F(ConvertTest, OverloadsAreChosenByCountThenKinds) {
  EXPECT_EQ(Str("Echo.Random(1, 2)"), "int 3");
  // 0.5 is not whole, so the int overload loses although it is registered first. With a single
  // overload the same kind of value is accepted and cut, as Echo.Int32(2.9) shows.
  EXPECT_EQ(Str("Echo.Random(0.5, 2)"), "float 2.5");
  EXPECT_EQ(Str("Echo.Random('1', 2)"), "int 3");  // a numeric string matches loosely
  EXPECT_EQ(Str("Echo.Loops(3)"), "3");
  // Two arguments pick the overload with yoyo, which negates n when it is true.
  EXPECT_EQ(Str("Echo.Loops(3, true)"), "-3");
  // Nil fits neither overload, and the message lists the candidates in registration order.
  EXPECT_CONTAINS(Error("Echo.Random('x', nil)"),
                  "no overload of Echo.Random matches (string, nil); expected (int32, int32) or (float, float)");
  EXPECT_CONTAINS(Error("Echo.Loops(1, 2, 3)"), "no overload of Echo.Loops matches (number, number, number)");
}

TEST_F(ConvertTest, ErrorsNameTheCallingScriptLine) {
  EXPECT_CONTAINS(Error("\n\nEcho.Int32(nil)"), "[string \"LuaState\"]:3:");
}

TEST_F(ConvertTest, ReadConvertsAndExplains) {
  lua_pushstring(lua, "7");
  // Read leaves the value on the stack, hence the pop after it.
  EXPECT_EQ(binding::Read<int>(lua, -1), 7);
  lua_pop(lua, 1);
  lua_newtable(lua);
  std::string error;
  // A failed read gives an empty result and fills the error text, with no function or argument
  // number because no bound call is involved.
  EXPECT_FALSE(binding::Read<std::string>(lua, -1, &error));
  EXPECT_EQ(error, "string expected, got table");
  lua_pop(lua, 1);
}

}  // namespace

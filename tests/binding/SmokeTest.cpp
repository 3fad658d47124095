/*
 * Binds a small class of static functions, a constructible class and an enum into one Lua state,
 * then uses each from script and checks the results. It depends only on gtest and the binding
 * header, without the shared fixture, so it shows the least a host needs. The module and classes
 * are registered before any script runs, since the scripts look them up by their full dotted
 * names.
 */
#include <gtest/gtest.h>

#include "binding/Binding.h"

namespace {
struct Util {
  static std::string md5(const std::string& s) { return "md5:" + s; }
  static int RandomInt(int a, int b) { return a + b; }
  // Multiplies where RandomInt adds, so the result tells which overload ran: for (1, 2) the sum is
  // 3 and the product 2.
  static float RandomFloat(float a, float b) { return a * b; }
  static inline std::string path = "p";
  static std::string GetPath() { return path; }
  static void SetPath(std::string p) { path = std::move(p); }
  static std::string DataPath() { return "/data/"; }
};
struct PktDefine {
  PktDefine(std::string n, int t, std::vector<std::string> m, bool a, int e)
      : name(std::move(n)), type(t), members(std::move(m)), isArray(a), encapType(e) {}
  std::string name;
  int type;
  std::vector<std::string> members;
  bool isArray;
  int encapType;
  int Foo(int x) const { return type + x; }
};
}  // namespace

TEST(Smoke, Builds) {
  binding::LuaState lua;
  binding::Module(lua, "GameHost");
  binding::Class<Util>(lua, "GameHost.Util")
      .StaticFunction("md5", &Util::md5)
      .StaticFunction("Random", &Util::RandomInt, &Util::RandomFloat)
      .StaticProperty("DataPath", &Util::DataPath)
      .StaticProperty("path", &Util::GetPath, &Util::SetPath);
  binding::Class<PktDefine>(lua, "GameHost.PktDefine")
      .Constructor<std::string, int, std::vector<std::string>, bool, int>()
      .Property("name", &PktDefine::name)
      .Method("Foo", &PktDefine::Foo);
  binding::Enum(lua, "GameHost.LanguageType", {{"zh_cn", 0}, {"zh_hk", 1}});
  EXPECT_EQ(lua.DoString<std::string>("return GameHost.Util.md5('a')"), "md5:a");
  EXPECT_EQ(lua.DoString<double>("return GameHost.Util.Random(1, 2)"), 3);
  // The assignment goes through SetPath and the read through GetPath, while DataPath is bound with
  // a getter alone.
  EXPECT_EQ(lua.DoString<std::string>("GameHost.Util.path = 'q' return GameHost.Util.path .. GameHost.Util.DataPath"), "q/data/");
  // Type 2 plus 3 gives 5, and the renamed 'm' adds a length of 1, so both the constructor's
  // argument and the property write must take effect.
  EXPECT_EQ(lua.DoString<int>("local p = GameHost.PktDefine.New('n', 2, {'a'}, false, 0) p.name = 'm' return p:Foo(3) + #p.name"), 6);
  EXPECT_EQ(lua.DoString<std::string>("return tostring(GameHost.LanguageType.IntToEnum(1))"), "zh_hk");
  try {
    lua.DoString("GameHost.Util.Random('x', nil)");
    FAIL();
  } catch (const binding::ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("no overload of GameHost.Util.Random matches (string, nil)"), std::string::npos) << e.what();
  }
}

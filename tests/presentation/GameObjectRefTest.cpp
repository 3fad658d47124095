// GameObjectRef from Lua: lookups by name, nil for names it does not hold, the warnings
// for an objList shorter than nameList and for a repeated name (the first pair kept),
// and the destruction of the referenced objects with the component.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/Log.h"
#include "support/HostFixture.h"

namespace {

// Each test boots the host with this script, fills the component's two lists from Lua and then
// checks lookups, warnings or object lifetime. Setup leaves a, b, c, holder and refs as Lua
// globals, so later chunks run by a test can reach the same objects. Lookups go through found,
// which turns a nil result into the string 'nil' so that C++ can compare it as text.
const char* kMain = R"(
function Main() end
function Setup()
  a = EngineApi.GameObject.New('a')
  b = EngineApi.GameObject.New('b')
  c = EngineApi.GameObject.New('c')
  holder = EngineApi.GameObject.New('holder')
  refs = GameObjectRef.Add(holder)
end
function found(name) local o = refs:GetObjByName(name) return o and o.name or 'nil' end
)";

class GameObjectRefTest : public testsupport::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    WriteScript("Main.lua", kMain);
    Boot(1);
    ASSERT_NE(L(), nullptr);
    Run("Setup()");
  }
  // The name is pasted into a single-quoted Lua literal, so it must hold no quote or backslash.
  std::string Found(const std::string& name) { return Eval<std::string>("found('" + name + "')"); }
  static bool Warned(const std::string& text) { return engine::Log::Contains(engine::LogLevel::Warning, text); }
};

TEST_F(GameObjectRefTest, FindsEachObjectByItsNameAndNilForOthers) {
  Run("refs.objList = {a, b} refs.nameList = {'A', 'B'}");
  EXPECT_EQ(Found("A"), "a");
  EXPECT_EQ(Found("B"), "b");
  EXPECT_EQ(Found("C"), "nil");
  EXPECT_EQ(Eval<int>("#refs.nameList"), 2);
  EXPECT_EQ(Eval<std::string>("refs.objList[2].name"), "b");
  EXPECT_FALSE(Warned("GameObjectRef"));
}

TEST_F(GameObjectRefTest, ShorterObjListRegistersThePairsItHasAndWarns) {
  Run("refs.objList = {a} refs.nameList = {'A', 'B', 'C'}");
  EXPECT_EQ(Found("A"), "a");
  EXPECT_EQ(Found("B"), "nil");
  EXPECT_EQ(Found("C"), "nil");
  EXPECT_TRUE(Warned("GameObjectRef of holder: objList has 1 objects for 3 names"));
}

TEST_F(GameObjectRefTest, RepeatedNameWarnsKeepsTheFirstAndRegistersTheRest) {
  // Pairs go by index: b at 2 loses to a for 'A', yet index 3 still gives 'C' to c.
  Run("refs.objList = {a, b, c} refs.nameList = {'A', 'A', 'C'}");
  EXPECT_EQ(Found("A"), "a");
  EXPECT_EQ(Found("C"), "c");
  EXPECT_TRUE(Warned("GameObjectRef of holder: the name \"A\" occurs more than once; the first is kept"));
}

TEST_F(GameObjectRefTest, DestroyedObjectIsNotFound) {
  Run("refs.objList = {a, b} refs.nameList = {'A', 'B'}");
  // No frame runs before the lookups, so the name must stop resolving right after Destroy.
  Run("EngineApi.GameObject.Destroy(a)");
  EXPECT_EQ(Found("A"), "nil");
  EXPECT_EQ(Found("B"), "b");
}

TEST_F(GameObjectRefTest, DestroyingTheComponentDestroysTheReferencedObjects) {
  Run("refs.objList = {a, b} refs.nameList = {'A', 'B'}");
  Run("EngineApi.GameObject.Destroy(holder)");
  RunFrames(1);
  EXPECT_TRUE(Eval<bool>("IsNull(a) and IsNull(b) and IsNull(refs)"));
  // c was never put in objList, so it must outlive the holder.
  EXPECT_FALSE(Eval<bool>("IsNull(c)"));
}

}  // namespace

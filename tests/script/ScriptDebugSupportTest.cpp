// The script debugger's support classes: LuaValueInfo records, LuaDebugTool (it reads
// property getters and raw table entries, never a method or a metamethod) and LuaProfiler.
#include <gtest/gtest.h>

#include "script/LuaProfiler.h"
#include "engine/scene/Scene.h"
#include "script/MessengerHelper.h"
#include "support/HostFixture.h"

using GameHost::LuaProfiler;

namespace {

// Drives the debugger's support classes from Lua, with a script that keeps one tool and turns a
// list of records into a single text to compare. The tests cover how host objects, tables and
// plain values are described, how the profiler numbers and nests its samples, and which object
// survives a scene load. The profiler's names and open samples are shared by the whole process, so
// the profiler tests start with Clear.
class ScriptDebugSupportTest : public testsupport::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    WriteScript("Main.lua", R"lua(
tool = LuaDebugTool.New()
-- "name|valueType|valueStr|isValue" of each record, joined by ";"
function Records(list)
  local out = {}
  for i, r in ipairs(list) do out[i] = r.name .. "|" .. r.valueType .. "|" .. r.valueStr .. "|" .. tostring(r.isValue) end
  return table.concat(out, ";")
end
function Main() end
)lua");
    Boot();
    ASSERT_NE(L(), nullptr);
  }
};

TEST_F(ScriptDebugSupportTest, LuaValueInfoHasFourWritableFields) {
  // Lua raises an error when it joins nil to a text, so the result "false" shows that the three
  // text fields start as empty strings and not as nil.
  EXPECT_EQ(Eval<std::string>("(function() local v = LuaValueInfo.New() return v.name .. v.valueType .. v.valueStr .. "
                              "tostring(v.isValue) end)()"),
            "false");
  Run("v = LuaValueInfo.New(); v.name = 'n'; v.valueType = 't'; v.valueStr = 's'; v.isValue = true");
  EXPECT_EQ(Eval<std::string>("v.name .. v.valueType .. v.valueStr .. tostring(v.isValue)"), "ntstrue");
  // A table is refused for the boolean field, so pcall returns false.
  EXPECT_FALSE(Eval<bool>("pcall(function() v.isValue = {} end)"));
}

// A host object is described by its properties, read through their getters, in name
// order; a method is neither read nor called.
TEST_F(ScriptDebugSupportTest, HostObjectIsDescribedByItsProperties) {
  Run("go = EngineApi.GameObject.New('probe')");
  // In the last part of a record, true marks a plain value; the transform is an object and has
  // false.
  EXPECT_EQ(Eval<std::string>("Records(tool:getUserDataInfo(go))"),
            "activeInHierarchy|boolean|true|true;activeSelf|boolean|true|true;name|string|probe|true;"
            "transform|EngineApi.Transform|probe (Transform)|false");
  EXPECT_EQ(Eval<std::string>("Records(tool:SearchDataInfo(go))"), Eval<std::string>("Records(tool:getUserDataInfo(go))"));
  EXPECT_EQ(Eval<std::string>("tool:getMemberValue(go, 'name')"), "probe");
  EXPECT_TRUE(Eval<bool>("tool:getMemberValue(go, 'transform') == go.transform"));
  // The name of a method gives nil, the same answer as a name that does not exist.
  EXPECT_TRUE(Eval<bool>("tool:getMemberValue(go, 'SetActive') == nil and tool:getMemberValue(go, 'nope') == nil"));
  // getInsType works both with the tool before the value and with the value alone.
  EXPECT_EQ(Eval<std::string>("tool:getInsType(go) .. ',' .. tool:getInsType(1) .. ',' .. LuaDebugTool.getInsType({})"),
            "EngineApi.GameObject,number,table");
  // Base-class properties come with the derived class's.
  EXPECT_EQ(Eval<std::string>("Records(tool:getUserDataInfo(go.transform)):match('name|string|probe|true') or ''"),
            "name|string|probe|true");
}

TEST_F(ScriptDebugSupportTest, DestroyedOrPlainValuesGiveNoMembers) {
  Run("go = EngineApi.GameObject.New('gone')");
  engine::Destroy(engine::GameObject::Find("gone"));
  RunFrames(1);
  // Both lists are empty, which leaves only the separator.
  EXPECT_EQ(Eval<std::string>("Records(tool:getUserDataInfo(go)) .. '/' .. Records(tool:getUserDataInfo(5))"), "/");
  EXPECT_TRUE(Eval<bool>("tool:getMemberValue(go, 'name') == nil"));
  // A plain value gives one record of its own, with an empty name.
  EXPECT_EQ(Eval<std::string>("Records(tool:SearchDataInfo(7))"), "|number|7|true");
}

// Table entries are read raw: no __index, __tostring or other metamethod of the script runs.
TEST_F(ScriptDebugSupportTest, TablesAreReadWithoutRunningScriptCode) {
  // Each metamethod sets called, so a single one that runs is noticed at the end. The table has
  // two list entries and one named entry, to tell the list view from the dictionary view.
  Run(R"lua(
called = false
local mt = { __index = function() called = true end, __tostring = function() called = true; return "x" end,
             __len = function() called = true; return 9 end }
t = setmetatable({ 10, "twenty", key = true }, mt)
)lua");
  EXPECT_EQ(Eval<std::string>("Records(tool:getListValues(t))"), "[1]|number|10|true;[2]|string|twenty|true");
  EXPECT_EQ(Eval<std::string>("Records(tool:getDictionaryValues(t))"), "key|boolean|true|true");
  // The two list entries and the one named entry together make 3; the __len above would have
  // answered 9.
  EXPECT_EQ(Eval<int>("#tool:convertLuaValueInfos(t)"), 3);
  EXPECT_EQ(Eval<int>("#tool:SearchDataInfo(t)"), 3);
  // The text of a table ends in an address that varies, so only the first 18 characters are
  // compared. They also show that the __tostring of t was not used.
  EXPECT_EQ(Eval<std::string>("Records(tool:convertLuaValueInfos({ inner = t }))").substr(0, 18), "inner|table|table:");
  EXPECT_TRUE(Eval<bool>("tool:getMemberValue(t, 'key') == true and tool:getMemberValue(t, 'missing') == nil"));
  // Checked after the reads above, including the one of a missing key, which would have run
  // __index.
  EXPECT_FALSE(Eval<bool>("called"));
  EXPECT_FALSE(Eval<bool>("pcall(tool.convertLuaValueInfos, tool, 5)"));
  EXPECT_FALSE(Eval<bool>("pcall(tool.getMemberValue, tool, t, {})"));
}

TEST_F(ScriptDebugSupportTest, ProfilerKeepsNamesAndTimesNestedSamples) {
  Run(R"lua(
LuaProfiler.Clear()
a = LuaProfiler.GetID("a"); b = LuaProfiler.GetID("b"); again = LuaProfiler.GetID("a")
LuaProfiler.BeginSample(a); LuaProfiler.BeginSample(b); LuaProfiler.EndSample(); LuaProfiler.EndSample()
LuaProfiler.EndSample()  -- none open: nothing
)lua");
  // An id is the name's position in the list counted from zero, and asking for a known name gives
  // the same id again.
  EXPECT_EQ(Eval<int>("a"), 0);
  EXPECT_EQ(Eval<int>("b"), 1);
  EXPECT_EQ(Eval<int>("again"), 0);
  EXPECT_EQ(Eval<std::string>("table.concat(LuaProfiler.list, ',')"), "a,b");
  EXPECT_EQ(LuaProfiler::TotalsOf(0).count, 1);
  EXPECT_EQ(LuaProfiler::TotalsOf(1).count, 1);
  // Sample b ran inside a, so a's time includes b's.
  EXPECT_GE(LuaProfiler::TotalsOf(0).seconds, LuaProfiler::TotalsOf(1).seconds);
  EXPECT_EQ(LuaProfiler::OpenSamples(), 0u);
  // The list is writable: the names start over.
  Run("LuaProfiler.list = { 'x', 'y' }");
  EXPECT_EQ(Eval<int>("LuaProfiler.GetID('y')"), 1);
  // Assigning a new list also clears the totals: id 0 had a count of 1 before.
  EXPECT_EQ(LuaProfiler::TotalsOf(0).count, 0);
  Run("LuaProfiler.Clear()");
  EXPECT_EQ(Eval<int>("#LuaProfiler.list"), 0);
}

TEST_F(ScriptDebugSupportTest, ProfilerRefusesUnknownIdsAndEndlessNesting) {
  Run("LuaProfiler.Clear(); id = LuaProfiler.GetID('deep')");
  // Only id 0 exists, so 1 is the first id past the end; 2147483647 is the largest 32-bit int.
  for (const char* id : {"-1", "1", "2147483647"}) {
    EXPECT_EQ(Eval<std::string>(std::string("select(2, pcall(LuaProfiler.BeginSample, ") + id + "))"),
              std::string("LuaProfiler.BeginSample: no sample has the id ") + id);
  }
  // The loop stops at the 1025th call. pcall catches the error but closes nothing, so 1024 samples
  // stay open.
  Run("ok, err = pcall(function() for i = 1, 2000 do LuaProfiler.BeginSample(id) end end)");
  EXPECT_EQ(Eval<std::string>("err"), "LuaProfiler.BeginSample: more than 1024 samples open");
  EXPECT_EQ(LuaProfiler::OpenSamples(), LuaProfiler::kMaxDepth);
  // The first 1024 calls close the open samples and the other 976 find none and do nothing.
  Run("for i = 1, 2000 do LuaProfiler.EndSample() end");
  EXPECT_EQ(LuaProfiler::OpenSamples(), 0u);
}

// The messenger's object survives a scene change; an object without it does not.
TEST_F(ScriptDebugSupportTest, MessengerHelperKeepsItsObjectAcrossSceneChanges) {
  auto kept = engine::GameObject::Create("Messenger");
  kept->AddComponent<GameHost::MessengerHelper>();
  auto plain = engine::GameObject::Create("Plain");
  // The two objects differ in their name and the added component, so the component is what keeps
  // the first one through the load.
  engine::SceneManager::LoadScene("Next");
  RunFrames(2);
  EXPECT_NE(engine::GameObject::Find("Messenger"), nullptr);
  EXPECT_EQ(engine::GameObject::Find("Plain"), nullptr);
}

}  // namespace

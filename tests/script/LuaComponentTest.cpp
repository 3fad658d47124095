// Script instances on scene objects: LuaComponent.Add (both forms), Get, the writable
// table, lifecycle forwarding, errors inside forwarded calls, dead objects and a closed host.
#include <gtest/gtest.h>

#include "binding/Binding.h"
#include "engine/scene/GameObject.h"
#include "script/LuaComponent.h"
#include "support/HostFixture.h"

using GameHost::LuaComponent;

namespace {

const char* kScripts = R"lua(
log = {}
local function rec(s) log[#log + 1] = s end
function Log() return table.concat(log, ",") end
local function Class(name)
  local c = {}
  c.__index = c
  function c.New(cls) return setmetatable({ kind = name }, cls) end
  for _, ev in ipairs({"OnEnable", "Start", "OnDisable", "OnDestroy"}) do
    c[ev] = function(self, go) rec(name .. "." .. ev .. "(" .. go.name .. ")") end
  end
  function c:Awake(go, args) rec(name .. ".Awake(" .. go.name .. "," .. tostring(args and args.x) .. ")") end
  return c
end
Panel = Class("Panel")
Other = Class("Other")
-- An instance's functions may come through an inherited class table.
Base = Class("Base")
Derived = setmetatable({}, { __index = Base })
Derived.__index = Derived
function Main() end
)lua";

class LuaComponentTest : public testsupport::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    WriteScript("Main.lua", kScripts);
    Boot();
    ASSERT_NE(L(), nullptr);
  }
  std::string LogText() { return Eval<std::string>("Log()"); }
  static std::shared_ptr<engine::GameObject> Find(const std::string& name) { return engine::GameObject::Find(name); }
};

// Awake comes first (with the args of the second form), Start before the next frame,
// no OnEnable for the first enabling; later disabling and enabling are forwarded, and
// destroying the object forwards OnDisable and OnDestroy.
TEST_F(LuaComponentTest, LifecycleReachesTheInstanceInEngineOrder) {
  Run("go = EngineApi.GameObject.New('panel'); inst = LuaComponent.Add(go, Panel, { x = 7 })");
  EXPECT_EQ(LogText(), "Panel.Awake(panel,7)");
  EXPECT_TRUE(Eval<bool>("inst.kind == 'Panel' and getmetatable(inst) == Panel"));
  RunFrames(1);
  EXPECT_EQ(LogText(), "Panel.Awake(panel,7),Panel.Start(panel)");
  Run("log = {}; go:SetActive(false); go:SetActive(true)");
  EXPECT_EQ(LogText(), "Panel.OnDisable(panel),Panel.OnEnable(panel)");
  RunFrames(2);
  Run("log = {}");
  engine::Destroy(Find("panel"));
  EXPECT_EQ(LogText(), "Panel.OnDisable(panel),Panel.OnDestroy(panel)");
}

TEST_F(LuaComponentTest, AddWithoutArgsPassesNoneToAwake) {
  Run("go = EngineApi.GameObject.New('panel'); inst = LuaComponent.Add(go, Panel)");
  EXPECT_EQ(LogText(), "Panel.Awake(panel,nil)");
}

TEST_F(LuaComponentTest, InheritedFunctionsAreFound) {
  Run("go = EngineApi.GameObject.New('d'); inst = LuaComponent.Add(go, Derived)");
  EXPECT_EQ(LogText(), "Base.Awake(d,nil)");
  EXPECT_TRUE(Eval<bool>("getmetatable(inst) == Derived and LuaComponent.Get(go, Derived) == inst"));
}

// A class without New, a New that is no function or gives nil or no table: nothing is
// attached and none comes back.
TEST_F(LuaComponentTest, ClassWithoutUsableNewAttachesNothing) {
  Run("go = EngineApi.GameObject.New('empty')");
  for (const char* cls : {"{}", "{ New = 5 }", "{ New = function() return nil end }",
                          "{ New = function() return 42 end }"}) {
    EXPECT_TRUE(Eval<bool>(std::string("LuaComponent.Add(go, ") + cls + ") == nil")) << cls;
    EXPECT_TRUE(Eval<bool>(std::string("LuaComponent.Add(go, ") + cls + ", {}) == nil")) << cls;
  }
  EXPECT_TRUE(Find("empty")->GetComponents<LuaComponent>().empty());
}

TEST_F(LuaComponentTest, GetFindsTheInstanceOfTheGivenClass) {
  Run("go = EngineApi.GameObject.New('two'); a = LuaComponent.Add(go, Panel); b = LuaComponent.Add(go, Other)");
  EXPECT_TRUE(Eval<bool>("LuaComponent.Get(go, Panel) == a"));
  EXPECT_TRUE(Eval<bool>("LuaComponent.Get(go, Other) == b"));
  EXPECT_TRUE(Eval<bool>("LuaComponent.Get(go, {}) == nil"));
  EXPECT_TRUE(Eval<bool>("LuaComponent.Get(EngineApi.GameObject.New('none'), Panel) == nil"));
}

// Scripts may replace the instance: the events go to the new one.
TEST_F(LuaComponentTest, WritableTableRedirectsTheEvents) {
  Run("go = EngineApi.GameObject.New('swap'); LuaComponent.Add(go, Panel)");
  auto component = Find("swap")->GetComponent<LuaComponent>();
  ASSERT_NE(component, nullptr);
  binding::Push(L(), component);
  lua_setglobal(L(), "comp");
  Run("log = {}; comp.table = Other.New(Other); other = comp.table");
  EXPECT_TRUE(Eval<bool>("comp.table == other and LuaComponent.Get(go, Other) == other"));
  RunFrames(1);
  EXPECT_EQ(LogText(), "Other.Start(swap)");
}

// An error in one forwarded call is logged with its traceback and ends that call only:
// the other components and the game's frames go on.
TEST_F(LuaComponentTest, ErrorInForwardedCallIsLoggedAndStaysInThatCall) {
  Run(R"(
Broken = { New = function(cls) return setmetatable({}, cls) end }
Broken.__index = Broken
function Broken:Start() error("start broke") end
function Broken:OnDestroy() error("destroy broke") end
function Broken:Awake() error("awake broke") end
go = EngineApi.GameObject.New('mixed')
broken = LuaComponent.Add(go, Broken)
LuaComponent.Add(go, Panel)
frames = 0
function Update() frames = frames + 1 end
)");
  EXPECT_TRUE(Eval<bool>("broken ~= nil"));
  RunFrames(2);
  EXPECT_TRUE(Logged("error in script function LuaComponent.Awake: [string \"LuaState\"]:6: awake broke"));
  EXPECT_TRUE(Logged("LuaComponent.Start: [string \"LuaState\"]:4: start broke\nstack traceback:"));
  EXPECT_EQ(LogText(), "Panel.Awake(mixed,nil),Panel.Start(mixed)");
  EXPECT_GE(Eval<int>("frames"), 1);
  engine::Destroy(Find("mixed"));
  EXPECT_TRUE(Logged("LuaComponent.OnDestroy: [string \"LuaState\"]:5: destroy broke"));
  EXPECT_EQ(LogText(), "Panel.Awake(mixed,nil),Panel.Start(mixed),Panel.OnDisable(mixed),Panel.OnDestroy(mixed)");
}

// The component lets go of its instance after OnDestroy.
TEST_F(LuaComponentTest, InstanceIsReleasedAfterOnDestroy) {
  Run(R"(
weak = setmetatable({}, { __mode = "v" })
go = EngineApi.GameObject.New('gone')
weak[1] = LuaComponent.Add(go, Panel)
collectgarbage(); collectgarbage()
)");
  EXPECT_TRUE(Eval<bool>("weak[1] ~= nil")) << "the component keeps its instance";
  engine::Destroy(Find("gone"));
  Run("collectgarbage(); collectgarbage()");
  EXPECT_TRUE(Eval<bool>("weak[1] == nil"));
}

// A nil or destroyed scene object: nothing happens and none comes back; a value of
// another kind is a script error naming the argument.
TEST_F(LuaComponentTest, DeadOrMissingObjectGivesNone) {
  Run("go = EngineApi.GameObject.New('dead')");
  engine::Destroy(Find("dead"));
  RunFrames(1);
  EXPECT_TRUE(Eval<bool>("LuaComponent.Add(go, Panel) == nil and LuaComponent.Add(nil, Panel, {}) == nil"));
  EXPECT_TRUE(Eval<bool>("LuaComponent.Get(go, Panel) == nil and LuaComponent.Get(nil, Panel) == nil"));
  EXPECT_EQ(LogText(), "");
  EXPECT_EQ(Eval<std::string>("select(2, pcall(LuaComponent.Add, 5, Panel))"),
            "LuaComponent: argument 1: EngineApi.GameObject expected, got number");
}

// A New that destroys the object: nothing is attached to the dead object.
TEST_F(LuaComponentTest, ObjectDestroyedByNewGetsNothing) {
  Run(R"lua(
parent = EngineApi.GameObject.New('parent')
child = EngineApi.GameObject.New('child')
child.transform:SetParent(parent.transform)
Killer = { New = function(cls) GameHost.Util.ClearChild(parent.transform); return setmetatable({}, cls) end }
function Killer:Awake() awoken = true end
)lua");
  EXPECT_TRUE(Eval<bool>("LuaComponent.Add(child, Killer) == nil and IsNull(child) and awoken == nil"));
}

// Once the host closed, the components' events do nothing.
TEST_F(LuaComponentTest, EventsAfterTheHostClosedDoNothing) {
  Run("go = EngineApi.GameObject.New('late'); LuaComponent.Add(go, Panel)");
  GameHost::LuaManager::Instance()->Close();
  ASSERT_EQ(L(), nullptr);
  auto go = Find("late");
  go->SetActive(false);
  go->SetActive(true);
  RunFrames(2);
  engine::Destroy(go);
  RunFrames(1);
  EXPECT_FALSE(Logged("LuaComponent."));
}

}  // namespace

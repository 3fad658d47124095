// The multi-value scene helpers from Lua: TransformExtension, ComponentExtension and
// GObjectExtension as methods of the bound classes, their defaults for none, and the
// rotations they refuse.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "binding/Binding.h"
#include "engine/ui/UIObject.h"
#include "support/HostFixture.h"

namespace {

using engine::ui::ObjectKind;
using engine::ui::UIObject;

// Calls the scene helpers from Lua and compares all the values that a call returns as one text.
// SetUp loads a Lua function that formats a value list, and the C++ method of the same name wraps
// an expression in it, so a test mostly alternates between Run, which changes the scene, and
// Results, which reads it. Tests on UI objects first call MakePanel, which needs the Lua state
// that SetUp has booted.
class SceneHelpersTest : public testsupport::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    // select("#", ...) counts nil results too, so a single nil gives "nil" and not an empty text.
    // The test v == v keeps NaN away from math.floor, and the limit of 1e15 keeps infinities away.
    // For example 0.7071068 becomes floor(7071.568) / 10000 = 0.7071. The format keeps four
    // significant digits, so an expected 12000 would have to be written 1.2e+04.
    WriteScript("Main.lua", R"(
function Main() end
-- The results of a call as one text: "1,2,3".
function Results(...)
  local out = {}
  for i = 1, select("#", ...) do
    local v = select(i, ...)
    if type(v) == "number" and v == v and math.abs(v) < 1e15 then
      v = math.floor(v * 10000 + 0.5) / 10000  -- 4 decimals
      if v == 0 then v = 0 end                  -- no "-0"
    end
    out[i] = type(v) == "number" and string.format("%.4g", v) or tostring(v)
  end
  return table.concat(out, ",")
end
)");
    Boot(3);
    ASSERT_NE(L(), nullptr);
  }
  // The text is pasted in as an argument list, so it may hold several expressions. Lua then keeps
  // all the results of the last one only and cuts each earlier one to its first value.
  std::string Results(const std::string& call) { return Eval<std::string>("Results(" + call + ")"); }
  // A UI tree made by the host: panel with the children a (a button) and b.
  void MakePanel() {
    auto panel = std::make_shared<UIObject>(ObjectKind::Component, "panel");
    panel->SetSize(200, 100);
    auto a = std::make_shared<UIObject>(ObjectKind::Button, "a");
    auto b = std::make_shared<UIObject>(ObjectKind::Text, "b");
    // The order of adding sets the child indices that the tests use: a is 0 and b is 1.
    panel->AddChild(a);
    panel->AddChild(b);
    engine::ui::UIRoot::AddChild(panel);
    // Push leaves the value on top of the Lua stack, and lua_setglobal pops it under the name
    // panel.
    binding::Push(L(), panel);
    lua_setglobal(L(), "panel");
  }
};

TEST_F(SceneHelpersTest, TransformSettersAndRawGettersRoundTripAsSeveralNumbers) {
  Run(R"(
    parent = EngineApi.GameObject.New("parent")
    child = EngineApi.GameObject.New("child")
    child.transform:SetParent(parent.transform)
    parent.transform:SetPosition(10, 0, 0)
    parent.transform:SetLocalScale(2, 2, 2)
    child.transform:SetLocalPosition(1, 2, 3)
  )");
  EXPECT_EQ(Results("child.transform:RawGetLocalPosition()"), "1,2,3");
  // The parent's scale applies before its position is added: 10 + 2*1 = 12, 0 + 2*2 = 4, 0 + 2*3 =
  // 6.
  EXPECT_EQ(Results("child.transform:RawGetPosition()"), "12,4,6");
  // The child's own scale is still 1, so its world scale is the parent's 2.
  EXPECT_EQ(Results("child.transform:RawGetLossyScale()"), "2,2,2");
  EXPECT_EQ(Results("child.transform:RawGetLocalScale()"), "1,1,1");
  Run("child.transform:SetLocalEulerAngles(0, 90, 0)");
  EXPECT_EQ(Results("child.transform:RawGetlocalEulerAngles()"), "0,90,0");
  Run("parent.transform:SetEulerAngles(0, 0, 90)");
  EXPECT_EQ(Results("parent.transform:RawGetEulerAngles()"), "0,0,90");
  // With the parent back at the identity rotation, the child's world rotation equals its local
  // one. The values are a quarter turn about y: sin 45° and cos 45° are both about 0.7071.
  Run("parent.transform:SetRotation(0, 0, 0, 1) child.transform:SetLocalRotation(0, 0.7071068, 0, 0.7071068)");
  EXPECT_EQ(Results("child.transform:RawGetLocalRotation()"), "0,0.7071,0,0.7071");
  EXPECT_EQ(Results("child.transform:RawGetRotation()"), "0,0.7071,0,0.7071");
  EXPECT_EQ(Results("parent.transform:RawGetRotation()"), "0,0,0,1");
}

TEST_F(SceneHelpersTest, NoneTargetsGiveTheDefaultsAndSettersDoNothing) {
  // Scale 3 and a half turn about y are set before the object goes, so the 1,1,1 and 0,0,0,1 read
  // below can only be the defaults and not leftovers. The variable t still refers to the destroyed
  // object's transform.
  Run(R"(
    gone = EngineApi.GameObject.New("gone")
    t = gone.transform
    t:SetLocalScale(3, 3, 3)
    t:SetLocalRotation(0, 1, 0, 0)
    EngineApi.GameObject.Destroy(gone)
  )");
  EXPECT_EQ(Results("t:RawGetLocalScale()"), "1,1,1");
  EXPECT_EQ(Results("t:RawGetLossyScale()"), "1,1,1");
  EXPECT_EQ(Results("t:RawGetRotation()"), "0,0,0,1");
  EXPECT_EQ(Results("t:RawGetLocalRotation()"), "0,0,0,1");
  EXPECT_EQ(Results("t:RawGetPosition()"), "0,0,0");
  // A nil has no methods to call with a colon, so the function is taken from the class table and
  // the nil passed as its first argument.
  EXPECT_EQ(Results("EngineApi.Transform.RawGetlocalEulerAngles(nil)"), "0,0,0");
  // These setters give nothing to compare. The check is that Run returns at all, since a script
  // error comes out of it as an exception.
  Run("t:SetPosition(1, 2, 3) EngineApi.Transform.SetLocalRotation(nil, 0, 0, 0, 1)");
  EXPECT_EQ(Results("t:IsGameObjActiveSelf(), t:IsGameObjActiveInHierarchy()"), "false,false");
  EXPECT_EQ(Results("UIKit.UIObject.RawGetDisplayObjPosition(nil)"), "0,0,0");
  EXPECT_EQ(Results("UIKit.UIObject.RawGetDisplayObjXY(nil)"), "0,0");
  EXPECT_EQ(Results("UIKit.UIObject.RawGetDisplayObjScale(nil)"), "1,1");
  EXPECT_EQ(Results("UIKit.UIObject.GetDisplayObjScale(nil).x, UIKit.UIObject.GetDisplayObjXY(nil).y"), "1,0");
  EXPECT_EQ(Results("UIKit.UIObject.IsGameObjNull(nil)"), "true");
  EXPECT_EQ(Results("UIKit.UIObject.GetGameObjComponent(nil, EngineApi.Camera)"), "nil");
  EXPECT_EQ(Results("UIKit.UIObject.TransformGetChild(nil, 0)"), "nil");
  Run("UIKit.UIObject.SetDisplayObjAlpha(nil, 0.5) UIKit.UIObject.SetTransformParent(nil, nil)");
}

// A zero, non-finite or overflowing quaternion (or non-finite Euler angles) would
// normalise to NaN and spread to every world value below: the rotation stays as it was.
TEST_F(SceneHelpersTest, UnusableRotationsLeaveTheRotationUnchanged) {
  // The parent's quarter turn about y carries the child's local 0,0,1 to 1,0,0 in the world. The
  // child's position therefore reveals a spoiled parent rotation as well as the rotation itself
  // does.
  Run(R"(
    parent = EngineApi.GameObject.New("parent")
    child = EngineApi.GameObject.New("child")
    child.transform:SetParent(parent.transform)
    child.transform:SetLocalPosition(0, 0, 1)
    parent.transform:SetLocalRotation(0, 0.7071068, 0, 0.7071068)
  )");
  // In Lua 0/0 is NaN and 1/0 is infinity. 1e200 is a finite number, but its square is beyond the
  // range of a double, so the length of that quaternion overflows.
  const char* bad[] = {"SetLocalRotation(0, 0, 0, 0)", "SetLocalRotation(0/0, 0, 0, 1)",
                       "SetRotation(1/0, 0, 0, 1)",    "SetRotation(1e200, 1e200, 0, 0)",
                       "SetLocalEulerAngles(0/0, 0, 0)", "SetEulerAngles(0, 1/0, 0)"};
  for (const char* call : bad) {
    Run(std::string("parent.transform:") + call);
    EXPECT_EQ(Results("parent.transform:RawGetLocalRotation()"), "0,0.7071,0,0.7071") << call;
    EXPECT_EQ(Results("child.transform:RawGetPosition()"), "1,0,0") << call;
  }
  Run("parent.transform:SetLocalRotation(0, 0, 0, 2)");  // not unit length: normalised
  // The length is 2, so w becomes 2/2 = 1, which also replaces the quarter turn that the loop left
  // in place.
  EXPECT_EQ(Results("parent.transform:RawGetLocalRotation()"), "0,0,0,1");
}

// Deactivating the parent leaves the child's own flag true; only the flag that takes the parents
// into account turns false.
TEST_F(SceneHelpersTest, ComponentExtensionReadsTheActiveFlags) {
  Run(R"(
    parent = EngineApi.GameObject.New("parent")
    child = EngineApi.GameObject.New("child")
    child.transform:SetParent(parent.transform)
    parent:SetActive(false)
  )");
  EXPECT_EQ(Results("child.transform:IsGameObjActiveSelf(), child.transform:IsGameObjActiveInHierarchy()"),
            "true,false");
  EXPECT_EQ(Results("EngineApi.Component.IsGameObjActiveSelf(nil)"), "false");
}

TEST_F(SceneHelpersTest, DisplayObjectCarriesZScaleRotationAndAlphaOnItsSceneObject) {
  MakePanel();
  Run(R"(
    panel:SetDisplayObjPosition(10, 20, 5)
    panel:SetDisplayObjScale(2, 3)
    panel:SetDisplayObjRotation(90)
    panel:SetDisplayObjAlpha(0.25)
    t = panel:GetGameObjComponent(EngineApi.Transform)
  )");
  EXPECT_EQ(Results("panel:RawGetDisplayObjPosition()"), "10,20,5");
  EXPECT_EQ(Results("panel.x, panel.y"), "10,20");
  EXPECT_EQ(Results("panel:RawGetDisplayObjScale()"), "2,3");
  EXPECT_EQ(Results("panel:GetDisplayObjPosition().z, panel:GetDisplayObjXY().y"), "5,20");
  // The scene object has y with the opposite sign of the UI's: 20 becomes -20, while x and z pass
  // unchanged.
  EXPECT_EQ(Results("t:RawGetLocalPosition()"), "10,-20,5");
  // The UI scale has two values, and the scene object's z scale stays 1.
  EXPECT_EQ(Results("t:RawGetLocalScale()"), "2,3,1");
  // The rotation changes sign as well: 90 becomes -90, which is read back as 270.
  EXPECT_EQ(Results("t:RawGetlocalEulerAngles()"), "0,0,270");
  EXPECT_EQ(Results("t.gameObject.name, panel:IsGameObjNull()"), "panel,false");
  Run("panel:SetXY(1, 2)");
  // SetXY changes x and y only; the z of 5 set earlier must remain.
  EXPECT_EQ(Results("t:RawGetLocalPosition()"), "1,-2,5");
  // The children's display objects sit under the panel's, in order.
  EXPECT_EQ(Results("panel:TransformGetChild(0).gameObject.name, panel:TransformGetChild(1).gameObject.name"), "a,b");
  // Both ways to reach the child must give values that Lua compares as equal.
  EXPECT_EQ(Results("panel:TransformFind('b') == panel:TransformGetChild(1)"), "true");
  EXPECT_EQ(Results("panel:TransformFind('nothing')"), "nil");
  UIObject* panel = engine::ui::UIRoot::FindByPath("panel");
  ASSERT_NE(panel, nullptr);
  // Alpha and z are read from the host's object here, to show that the Lua setters reached it.
  EXPECT_FLOAT_EQ(panel->displayObject().alpha(), 0.25f);
  EXPECT_FLOAT_EQ(panel->displayObject().z(), 5.0f);
  Run("EngineApi.GameObject.Destroy(t.gameObject)");
  EXPECT_EQ(Results("panel:IsGameObjNull(), panel:GetGameObjComponent(EngineApi.Transform)"), "true,nil");
  // The UI object outlives its scene object and keeps its own scale. The default of 1,1 is for a
  // nil UI object, not for one whose scene object is gone.
  EXPECT_EQ(Results("panel:RawGetDisplayObjScale()"), "2,3");
}

TEST_F(SceneHelpersTest, ChildIndexOutOfRangeNegativeOrNotWholeGivesNone) {
  MakePanel();
  // The panel has two children, so only 0 and 1 are valid. Cutting a number down to an int would
  // be wrong for several of these: 0.5 would become 0, and the low 32 bits of 2^40 are all zero,
  // so either would find child a. NaN and the infinities have no int value at all.
  for (const char* index : {"-1", "2", "0.5", "0/0", "1/0", "-1/0", "2^40", "-2^63"})
    EXPECT_EQ(Results(std::string("panel:TransformGetChild(") + index + ")"), "nil") << index;
  EXPECT_EQ(Results("panel:TransformGetChild(1).gameObject.name"), "b");
}

TEST_F(SceneHelpersTest, ComponentsByClassTableAddOnceAndRefuseWhatIsNoComponent) {
  MakePanel();
  // The second call must find the camera that the first one added and not add another.
  Run(R"(
    first = panel:GetOrAddGameObjComponent(EngineApi.Camera)
    second = panel:GetOrAddGameObjComponent(EngineApi.Camera)
  )");
  EXPECT_EQ(Results("first == second, tostring(first):find('Camera') ~= nil"), "true,true");
  // The name is "panel", hence the length 5: the component sits on the panel's own scene object.
  EXPECT_EQ(Results("#panel:GetGameObjComponent(EngineApi.Transform).gameObject.name"), "5");
  EXPECT_EQ(Results("panel:GetGameObjComponent(EngineApi.Camera) == first"), "true");
  EXPECT_EQ(Results("panel:GetGameObjComponent(EngineApi.LineRenderer)"), "nil");
  // Asking for the base class is met by a component of a derived class.
  EXPECT_EQ(Results("panel:GetGameObjComponent(EngineApi.Component) ~= nil"), "true");
  // AddGameObjComponent makes a new component on every call, unlike the get-or-add form above, so
  // the two results differ.
  EXPECT_EQ(Results("panel:AddGameObjComponent(EngineApi.LineRenderer) ~= panel:AddGameObjComponent(EngineApi.LineRenderer)"),
            "true");
  // Each call is paired with a part of the message it must raise: a class that is no component, a
  // component that scripts may not add, and two arguments that are no class table.
  const std::pair<const char*, const char*> refused[] = {
      {"panel:GetGameObjComponent(EngineApi.GameObject)", "EngineApi.GameObject is not a component type"},
      {"panel:AddGameObjComponent(EngineApi.Transform)", "EngineApi.Transform cannot be added by scripts"},
      {"panel:GetGameObjComponent('EngineApi.Camera')", "expected (component type)"},
      {"panel:GetGameObjComponent({})", "expected (component type)"},
  };
  for (const auto& [call, message] : refused) {
    // If the call raises nothing, this stays empty, the search finds nothing and the check fails.
    std::string error;
    try {
      Run(call);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_NE(error.find(message), std::string::npos) << call << ": " << error;
  }
}

TEST_F(SceneHelpersTest, SetTransformParentTakesATransformAUIObjectOrNone) {
  MakePanel();
  Run(R"(
    holder = EngineApi.GameObject.New("holder")
    a = panel:GetChild("a")
    a:SetTransformParent(holder.transform)
    ta = a:GetGameObjComponent(EngineApi.Transform)
  )");
  EXPECT_EQ(Results("ta.parent.gameObject.name"), "holder");
  // A UI object given as the parent stands for the transform of its display object.
  Run("a:SetTransformParent(panel:GetChild('b'))");
  EXPECT_EQ(Results("ta.parent.gameObject.name"), "b");
  // A nil parent detaches the object, after which its transform has no parent. This differs from a
  // nil receiver, for which the call does nothing.
  Run("a:SetTransformParent(nil)");
  EXPECT_EQ(Results("ta.parent"), "nil");
}

}  // namespace

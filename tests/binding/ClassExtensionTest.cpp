// Extending a class registered elsewhere, and class tables as arguments naming a class
// or a component type.
#include <gtest/gtest.h>

#include <stdexcept>

#include "BindingTestSupport.h"
#include "engine/Engine.h"
#include "engine/scene/GameObject.h"

namespace {

// Registered as a class but not derived from Component, so it can stand for a valid class table
// that names no component type.
struct Plain {
  int value = 7;
};

class Marker : public engine::Component {
 public:
  const char* TypeName() const override { return "Marker"; }
};
// Registered below without AddableComponent, unlike its base: scripts may look for it but not add
// it.
class SubMarker : public Marker {};

class ClassExtensionTest : public bindingtest::LuaTest {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    // The engine's state is global. It is reset before and after each test so that objects made by
    // one do not reach the next.
    engine::Engine::Reset();
    binding::Class<Plain>(lua, "Test.Plain").Constructor<>();
    // Bases are registered before the classes that derive from them, since a class with an
    // unregistered base is refused.
    binding::Class<engine::Component>(lua, "Test.Component");
    binding::Class<engine::Transform, engine::Component>(lua, "Test.Transform");
    binding::Class<engine::GameObject>(lua, "Test.GameObject")
        .Factory([] { return engine::GameObject::Create("go"); })
        .Method("Get", [](engine::GameObject& go, binding::ComponentType t) { return binding::FindComponent(go, t); })
        .Method("Add", [](engine::GameObject& go, binding::ComponentType t) {
          // AddComponent returns nothing on refusal and puts the reason in `why`. Throwing it
          // turns the reason into the Lua error that the tests read.
          std::string why;
          auto c = binding::AddComponent(go, t, &why);
          if (!c) throw std::runtime_error(why);
          return c;
        });
    binding::Class<Marker, engine::Component>(lua, "Test.Marker").AddableComponent();
    binding::Class<SubMarker, Marker>(lua, "Test.SubMarker");
    binding::Class<Plain>(lua, "Test.Plain");  // reopened by name: nothing lost
    lua.Start();
  }
  void TearDown() override {
    engine::Engine::Reset();
    LuaTest::TearDown();
  }
};

TEST_F(ClassExtensionTest, ExtendAddsMembersToTheRegisteredClassAndItsDerivedOnes) {
  // Extend finds the class by its C++ type, so no name is given. The default value 7 doubled gives
  // 14.
  binding::Extend<Plain>(lua).Method("Twice", [](Plain& p) { return p.value * 2; });
  // Taking a pointer lets a script pass nil, which arrives as null and gives "none". The Transform
  // reaches this method through its base.
  binding::Extend<engine::Component>(lua).Method("Kind", [](engine::Component* c) { return c ? "some" : "none"; });
  EXPECT_EQ(Eval<int>("return Test.Plain.New():Twice()"), 14);
  EXPECT_EQ(Eval<std::string>("return Test.GameObject.New():Get(Test.Transform):Kind()"), "some");
  EXPECT_EQ(Eval<std::string>("return Test.Component.Kind(nil)"), "none");
  struct Unregistered {};
  EXPECT_THROW(binding::Extend<Unregistered>(lua), std::logic_error);
}

TEST_F(ClassExtensionTest, ComponentTypesFindAndAddByClassTable) {
  // `go` and `m` are Lua globals, so they last across the separate calls below.
  lua.DoString("go = Test.GameObject.New()");
  EXPECT_EQ(Str("go:Get(Test.Marker)"), "nil");
  lua.DoString("m = go:Add(Test.Marker)");
  EXPECT_EQ(Str("go:Get(Test.Marker) == m"), "true");
  EXPECT_EQ(Str("go:Get(Test.Component) ~= nil"), "true") << "the Transform is a component";
  EXPECT_EQ(Str("go:Get(Test.SubMarker)"), "nil") << "a base-class instance is not of the derived class";
  EXPECT_CONTAINS(Error("go:Add(Test.SubMarker)"), "Test.SubMarker cannot be added by scripts");
  EXPECT_CONTAINS(Error("go:Get(Test.Plain)"), "Test.Plain is not a component type");
  // None of these is a class table: an empty table, a name as a string, an instance, nil, and a
  // table that merely went through setmetatable. In the last one `and {}` yields a new empty table
  // or nil, never the class's own metatable.
  for (const char* notAClass : {"{}", "'Test.Marker'", "m", "nil", "setmetatable({}, getmetatable(Test.Marker) and {})"})
    EXPECT_CONTAINS(Error(std::string("go:Get(") + notAClass + ")"), "component type") << notAClass;
}

}  // namespace

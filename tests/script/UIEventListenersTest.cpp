// UI event listeners held by the host for the scripts: each function is released when it
// is removed, replaced or its object goes; listeners left on screens after the Lua host
// closed do nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "binding/Binding.h"
#include "engine/ui/UIEvents.h"
#include "engine/ui/UIObject.h"
#include "support/HostFixture.h"

namespace {

using engine::ui::ObjectKind;
using engine::ui::Stage;
using engine::ui::UIObject;

// Registers Lua functions as listeners on a host button and checks how long the host holds them.
// SetUp makes the button, hands it to Lua as a global and defines Listener, which records its
// calls and enters the function in a weak table. After a garbage collection, Alive names the
// functions that something still holds.
class UIEventListenersTest : public testsupport::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    WriteScript("Main.lua", "function Main() end");
    Boot(3);
    ASSERT_NE(L(), nullptr);
    button_ = std::make_shared<UIObject>(ObjectKind::Button, "button");
    engine::ui::UIRoot::AddChild(button_);
    binding::Push(L(), button_);
    lua_setglobal(L(), "button");
    // Functions registered as listeners, watched through a weak table.
    Run(R"(
      calls = {}
      watched = setmetatable({}, {__mode = "k"})
      function Listener(name)
        local f = function(...) calls[#calls + 1] = name .. "/" .. select("#", ...) end
        watched[f] = name
        return f
      end
      function Alive()
        collectgarbage() collectgarbage()
        local names = {}
        for _, name in pairs(watched) do names[#names + 1] = name end
        table.sort(names)
        return table.concat(names, ",")
      end
    )");
  }
  void TearDown() override {
    button_.reset();
    HostFixture::TearDown();
  }
  std::string Calls() { return Eval<std::string>("table.concat(calls, ' ')"); }
  std::shared_ptr<UIObject> button_;
};

TEST_F(UIEventListenersTest, EachFunctionIsReleasedWhenRemovedReplacedOrItsObjectGoes) {
  // The functions are locals, so once this chunk has ended only the host's listener lists hold
  // them.
  Run(R"(
    local a, b, c = Listener("a"), Listener("b"), Listener("c")
    button.onClick:Add(a)
    button.onClick:Add(b, {})
    button.onClick:Add(a)            -- again: moved last, not doubled
    button.onTouchBegin:Set(c)
  )");
  ASSERT_TRUE(Stage::Click(*button_));
  // The number is the count of arguments: b was added with a self table and gets one more than a.
  // Adding a again moved it behind b.
  EXPECT_EQ(Calls(), "b/2 a/1");
  EXPECT_EQ(Eval<std::string>("Alive()"), "a,b,c");
  Run("button.onTouchBegin:Set(Listener('d'))");
  EXPECT_EQ(Eval<std::string>("Alive()"), "a,b,d") << "Set replaces";
  Run("for f, name in pairs(watched) do if name == 'a' then button.onClick:Remove(f) end end");
  EXPECT_EQ(Eval<std::string>("Alive()"), "b,d") << "removed";
  Run("for f, name in pairs(watched) do if name == 'b' then button.onClick:Remove(f) end end");
  EXPECT_EQ(Eval<std::string>("Alive()"), "b,d") << "b was added with a self: the plain form is another entry";
  Run("button.onClick:Clear()");
  EXPECT_EQ(Eval<std::string>("Alive()"), "d");
  Run("button = nil");
  // The button had three holders: the Lua global, the UI root and the fixture's pointer. All must
  // let go before its listeners can.
  engine::ui::UIRoot::RemoveChild(button_.get());
  button_.reset();
  EXPECT_EQ(Eval<std::string>("Alive()"), "") << "the object went with its listeners";
}

TEST_F(UIEventListenersTest, ListenersLeftAfterTheHostClosedDoNothing) {
  Run("button.onClick:Add(function() calls[#calls + 1] = 'clicked' end)");
  ASSERT_TRUE(Stage::Click(*button_));
  EXPECT_EQ(Calls(), "clicked");
  GameHost::LuaManager::Instance()->Close();
  RunFrames(2);
  EXPECT_TRUE(Stage::Click(*button_));  // a button still: its listener is gone quietly
  Stage::TouchBegin(0, 1, 1);
  // The entry is still in the list, which is why the click above counted; it merely has no effect
  // once the host is closed.
  EXPECT_FALSE(button_->listener(engine::ui::EventType::Click).isEmpty());
}

}  // namespace

// UI events and display objects in the toolkit: what a touch hits, listener lists that
// change or fail during a dispatch, and display objects' scene objects across the life
// of their UI objects.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/UIEvents.h"
#include "engine/ui/UIObject.h"

namespace {

using namespace engine::ui;

class FunctionCallback : public EventCallback {
 public:
  explicit FunctionCallback(std::function<void(EventContext&)> f) : f_(std::move(f)) {}
  void Invoke(const std::shared_ptr<EventContext>& context) override { f_(*context); }

 private:
  std::function<void(EventContext&)> f_;
};

std::shared_ptr<EventCallback> Callback(std::function<void(EventContext&)> f) {
  return std::make_shared<FunctionCallback>(std::move(f));
}

std::shared_ptr<UIObject> Make(ObjectKind kind, std::string name, float x, float y, float w, float h) {
  auto o = std::make_shared<UIObject>(kind, std::move(name));
  o->SetXY(x, y);
  o->SetSize(w, h);
  return o;
}

class UIEventsTest : public enginetest::EngineTest {};

TEST_F(UIEventsTest, HitTestFindsTheTopmostShownObjectAndSkipsGroups) {
  auto screen = Make(ObjectKind::Component, "screen", 10, 10, 300, 300);
  auto under = Make(ObjectKind::Button, "under", 0, 0, 100, 100);
  auto over = Make(ObjectKind::Button, "over", 50, 50, 100, 100);
  auto group = Make(ObjectKind::Group, "group", 0, 0, 300, 300);
  screen->AddChild(under);
  screen->AddChild(over);
  screen->AddChild(group);
  UIRoot::AddChild(screen);
  struct Case {
    float x, y;
    const UIObject* hit;
  };
  const Case cases[] = {{15, 15, under.get()}, {70, 70, over.get()}, {200, 200, screen.get()},
                        {5, 5, nullptr},       {310, 10, nullptr},    {159, 159, over.get()}, {160, 160, screen.get()}};
  for (const Case& c : cases) EXPECT_EQ(Stage::HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
  over->SetVisible(false);
  EXPECT_EQ(Stage::HitTest(70, 70), under.get());
}

TEST_F(UIEventsTest, ListenersRemovedOrThrowingDuringADispatchLeaveTheOthersRunning) {
  auto button = Make(ObjectKind::Button, "b", 0, 0, 10, 10);
  UIRoot::AddChild(button);
  std::vector<std::string> ran;
  std::shared_ptr<EventCallback> second;
  EventListener& l = button->listener(EventType::Click);
  l.Add(Callback([&](EventContext&) {
    ran.push_back("first");
    l.RemoveIf([&](const EventCallback& c) { return &c == second.get(); });  // a later one
  }));
  second = Callback([&](EventContext&) { ran.push_back("second"); });
  l.Add(second);
  l.Add(Callback([&](EventContext&) { throw std::runtime_error("boom"); }));
  l.Add(Callback([&](EventContext& c) {
    ran.push_back("last " + std::string(EventTypeName(c.type)));
    UIRoot::RemoveChild(c.sender.get());  // the screen goes while its listener runs
  }));
  EXPECT_TRUE(Stage::Click(*button));
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "last onClick"}));
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "onClick listener of b failed: boom"));
}

TEST_F(UIEventsTest, DisplayObjectsFollowTheTreeAndGoWithTheirObject) {
  auto screen = Make(ObjectKind::Component, "screen", 0, 0, 100, 100);
  auto child = Make(ObjectKind::Button, "child", 5, 6, 10, 10);
  screen->AddChild(child);
  std::shared_ptr<engine::GameObject> screenObject = screen->displayObject().gameObject();
  ASSERT_TRUE(child->existingDisplayObject()) << "made with its parent's";
  std::shared_ptr<engine::GameObject> childObject = child->displayObject().gameObject();
  EXPECT_EQ(childObject->transform().parent(), &screenObject->transform());
  EXPECT_EQ(childObject->transform().localPosition(), glm::vec3(5, -6, 0));
  auto late = Make(ObjectKind::Text, "late", 0, 0, 1, 1);
  screen->AddChild(late);
  EXPECT_EQ(screenObject->transform().GetChild(1), late->displayObject().transform());
  screen->RemoveChild(late.get());
  EXPECT_EQ(late->displayObject().transform()->parent(), nullptr);
  screen.reset();
  EXPECT_TRUE(screenObject->IsDestroyed());
  EXPECT_FALSE(childObject->IsDestroyed()) << "the child outlives its parent, as a top-level object";
  EXPECT_EQ(childObject->transform().parent(), nullptr);
}

}  // namespace

/*
 * Exercises two kinds of once-only object: managers that live in the scene as components, and a
 * plain object held by its class. The counters in the test types are static, so they outlast the
 * instances they count; the fixture resets the engine around each test and zeroes the
 * CountingManager ones before it. The tests then call Instance(), and compare pointers, counters
 * and the number of scene objects to tell a reused manager from a new one.
 */
#include <gtest/gtest.h>

#include "core/MonoSingleton.h"
#include "engine/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Transform.h"

namespace {

class CountingManager : public GameHost::MonoSingleton<CountingManager> {
 public:
  static inline int inits = 0;
  static inline int disposes = 0;
  void Dispose() override { ++disposes; }

 protected:
  void Init() override { ++inits; }
};

// Has nothing of its own; it is there as a second manager type, to show that different types share
// one Boot object.
class OtherManager : public GameHost::MonoSingleton<OtherManager> {};

struct PlainSingleton : GameHost::Singleton<PlainSingleton> {
  static inline int inits = 0;
  void Init() override { ++inits; }
  void Dispose() override {}
};

// A manager with a collaborator: what it was made with is there when its Init runs.
class WiredManager : public GameHost::MonoSingleton<WiredManager> {
 public:
  // The default argument lets the manager also be made with no arguments, which is what a creating
  // Instance() call without collaborators needs.
  explicit WiredManager(std::string peer = "default") : peer_(std::move(peer)) {}
  std::string seenInInit;

 protected:
  void Init() override { seenInInit = peer_; }

 private:
  std::string peer_;
};

class SingletonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Engine::Reset();
    // Zeroed after the reset, so nothing a reset does to leftover managers can show in this test's
    // counts.
    CountingManager::inits = CountingManager::disposes = 0;
  }
  void TearDown() override { engine::Engine::Reset(); }
  // Counts every exact match, where GameObject::Find gives one object, so a second Boot would show
  // up as 2.
  static int CountNamed(const std::string& name) {
    int n = 0;
    for (auto& go : engine::AllGameObjects(true))
      if (go->GetName() == name) ++n;
    return n;
  }
};

TEST_F(SingletonTest, FirstInstanceCreatesNamedObjectUnderOneBoot) {
  auto a = CountingManager::Instance();
  auto b = OtherManager::Instance();
  EXPECT_EQ(CountingManager::inits, 1);
  EXPECT_EQ(a->GetName(), "CountingManager");
  EXPECT_EQ(CountNamed("Boot"), 1);
  auto boot = engine::GameObject::Find("Boot");
  ASSERT_TRUE(boot);
  EXPECT_EQ(a->transform().parent(), &boot->transform());
  EXPECT_EQ(b->transform().parent(), &boot->transform());
  EXPECT_TRUE(boot->dontDestroyOnLoad());
  EXPECT_EQ(CountingManager::Instance(), a);
  EXPECT_EQ(CountingManager::inits, 1);
}

TEST_F(SingletonTest, ComponentAlreadyInSceneIsUsedWithoutNewObject) {
  auto placed = engine::GameObject::Create("Placed");
  auto component = placed->AddComponent<CountingManager>();
  // Taken after the component is placed: an equal count later proves that Instance() added neither
  // a manager object nor a Boot.
  const size_t before = engine::AllGameObjects(true).size();
  EXPECT_EQ(CountingManager::Instance(), component);
  EXPECT_EQ(engine::AllGameObjects(true).size(), before);
  EXPECT_EQ(CountNamed("Boot"), 0);
}

// Components placed in the scene each run Init (duplicates are kept); when the stored
// one is gone, Instance finds a remaining active one before creating anything.
TEST_F(SingletonTest, InstanceSearchesTheSceneWhenTheStoredOneIsGone) {
  auto inactive = engine::GameObject::Create("Inactive");  // first in the scene, but not active
  inactive->SetActive(false);
  inactive->AddComponent<CountingManager>();
  auto first = engine::GameObject::Create("First")->AddComponent<CountingManager>();
  auto second = engine::GameObject::Create("Second")->AddComponent<CountingManager>();
  // Two of three: the component on the inactive object has not run its Init.
  EXPECT_EQ(CountingManager::inits, 2);
  EXPECT_EQ(CountingManager::Instance(), first);
  engine::Destroy(first->gameObjectPtr());
  // A frame lets the destruction be carried out before the objects are counted and the search runs
  // again.
  engine::Engine::Instance().RunFrames(1);
  const size_t before = engine::AllGameObjects(true).size();
  EXPECT_EQ(CountingManager::Instance(), second);
  EXPECT_EQ(engine::AllGameObjects(true).size(), before);
  // Being found by the search does not run Init again; the second manager's own Init ran when it
  // was added.
  EXPECT_EQ(CountingManager::inits, 2);
}

TEST_F(SingletonTest, DestroySelfThenInstanceGivesAFreshInstance) {
  auto first = CountingManager::Instance();
  first->DestroySelf();
  // No frame has run since DestroySelf, so Dispose must happen within that call.
  EXPECT_EQ(CountingManager::disposes, 1);
  EXPECT_FALSE(CountingManager::HasInstance());
  auto second = CountingManager::Instance();
  // The test still holds the first manager, so its address cannot have been reused and different
  // pointers mean different objects.
  EXPECT_NE(first, second);
  EXPECT_EQ(CountingManager::inits, 2);
}

TEST_F(SingletonTest, ManagersSurviveSceneLoads) {
  auto manager = CountingManager::Instance();
  engine::SceneManager::LoadScene("Next");
  engine::Engine::Instance().RunFrames(1);
  EXPECT_TRUE(CountingManager::HasInstance());
  EXPECT_EQ(CountingManager::Instance(), manager);
}

TEST_F(SingletonTest, ManagerPlacedInTheSceneAlsoSurvivesSceneLoads) {
  auto placed = engine::GameObject::Create("Placed")->AddComponent<CountingManager>();
  engine::SceneManager::LoadScene("Next");
  engine::Engine::Instance().RunFrames(1);
  EXPECT_TRUE(CountingManager::HasInstance());
  EXPECT_EQ(CountingManager::Instance(), placed);
}

TEST_F(SingletonTest, PlainSingletonInitsOnceUntilReleased) {
  // The fixture does not touch this type: an instance left alive would make the first instance()
  // call skip Init, and its counter has to be zeroed by hand.
  PlainSingleton::Release();
  PlainSingleton::inits = 0;
  auto* a = &PlainSingleton::instance();
  EXPECT_EQ(a, &PlainSingleton::instance());
  EXPECT_EQ(PlainSingleton::inits, 1);
  PlainSingleton::Release();
  PlainSingleton::instance();
  EXPECT_EQ(PlainSingleton::inits, 2);
  PlainSingleton::Release();
}

// The collaborators are handed to the one creation; the live manager is kept after it.
TEST_F(SingletonTest, TheCreatingCallHandsTheCollaboratorsInBeforeInit) {
  auto made = WiredManager::Instance(std::string("boot's"));
  EXPECT_EQ(made->seenInInit, "boot's");
  EXPECT_EQ(WiredManager::Instance(std::string("later")), made);
  EXPECT_EQ(WiredManager::Instance()->seenInInit, "boot's");
  made->DestroySelf();
  EXPECT_EQ(WiredManager::Instance()->seenInInit, "default");  // made without them
}

}  // namespace

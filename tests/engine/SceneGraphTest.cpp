/*
 * Checks the life of scene objects by comparing the exact list of hook calls that Recorder
 * components note down, then checks lookups, scene loading and transform arithmetic. A test builds
 * objects, triggers a change or runs frames, and reads the calls with Take, which also empties the
 * list; tests therefore call Take once after the setup to drop calls they don't care about. Small
 * components derived from Recorder misbehave on purpose inside Update, by creating, destroying or
 * throwing, to show that the frame loop copes. Names given to the objects become the prefix of
 * each noted call.
 */
#include <glm/gtc/epsilon.hpp>

#include "EngineTestSupport.h"
#include "engine/scene/Scene.h"

using namespace engine;
using enginetest::Calls;
using enginetest::Recorder;
using Strings = std::vector<std::string>;

namespace {

class SceneGraphTest : public enginetest::EngineTest {};

bool Near(const glm::vec3& a, const glm::vec3& b, float eps = 1e-4f) {
  return glm::all(glm::epsilonEqual(a, b, eps));
}

// Adds a Recorder to another object during its own Update.
class Spawner : public Recorder {
 public:
  using Recorder::Recorder;
  void Update() override {
    // Noted before the new object is made, so the list shows the new object's Awake after this
    // Update.
    Recorder::Update();
    if (!spawned_) {
      // Without this flag another object would appear in every frame and the second frame's list
      // would not match.
      spawned_ = true;
      GameObject::Create("late")->AddComponent<Recorder>();
    }
  }
  bool spawned_ = false;
};

// Destroys its own object during Update.
class SelfDestroyer : public Recorder {
 public:
  using Recorder::Recorder;
  void Update() override {
    Recorder::Update();
    // The destroy hooks run inside this call, yet the component must stay in memory until Update
    // returns, because the next line still uses it.
    Destroy(gameObjectPtr());
    Note("after Destroy");
  }
};

class Thrower : public Recorder {
 public:
  using Recorder::Recorder;
  void Update() override {
    Recorder::Update();
    // Thrown after the base class has noted the call, so the list shows that Update was reached in
    // each frame.
    throw std::runtime_error("boom");
  }
};

class Marker : public Component {};
// Derives from Marker so that the queries can show that asking for a base type also finds derived
// ones.
class DerivedMarker : public Marker {};

}  // namespace

TEST_F(SceneGraphTest, AwakeAndOnEnableRunAtAddStartBeforeFirstUpdateThenFrameOrder) {
  auto go = GameObject::Create("a");
  go->AddComponent<Recorder>();
  EXPECT_EQ(Take(), (Strings{"a:Awake", "a:OnEnable"}));
  eng().RunFrames(2);
  // Start appears once, ahead of the first Update. The second frame runs Update and LateUpdate
  // alone.
  EXPECT_EQ(Take(), (Strings{"a:Start", "a:Update", "a:LateUpdate", "a:Update", "a:LateUpdate"}));
}

TEST_F(SceneGraphTest, ComponentAddedDuringUpdateStartsNextFrame) {
  GameObject::Create("s")->AddComponent<Spawner>();
  eng().RunFrames(1);
  // Awake and OnEnable of the new object run at once, in the middle of the Update of s, but it
  // gets neither Update nor LateUpdate in this frame.
  EXPECT_EQ(Take(), (Strings{"s:Awake", "s:OnEnable", "s:Start", "s:Update", "late:Awake", "late:OnEnable",
                             "s:LateUpdate"}));
  eng().RunFrames(1);
  // Starts run before any Update of the frame, so late:Start comes ahead of s:Update although late
  // was created second.
  EXPECT_EQ(Take(), (Strings{"late:Start", "s:Update", "late:Update", "s:LateUpdate", "late:LateUpdate"}));
}

TEST_F(SceneGraphTest, DisabledComponentGetsNoStartOrUpdateUntilEnabled) {
  auto c = GameObject::Create("d")->AddComponent<Recorder>();
  // The component was added enabled, so Awake and OnEnable have already run. They are dropped with
  // the next Take, which is why Awake is missing from the final list.
  c->SetEnabled(false);
  Take();
  eng().RunFrames(2);
  EXPECT_TRUE(Take().empty());
  c->SetEnabled(true);
  eng().RunFrames(1);
  EXPECT_EQ(Take(), (Strings{"d:OnEnable", "d:Start", "d:Update", "d:LateUpdate"}));
}

TEST_F(SceneGraphTest, ActiveFlagsFollowTheHierarchyWithCallbacks) {
  auto parent = GameObject::Create("p");
  auto child = GameObject::Create("c");
  child->transform().SetParent(&parent->transform());
  child->AddComponent<Recorder>();
  Take();

  parent->SetActive(false);
  EXPECT_TRUE(child->activeSelf());
  EXPECT_FALSE(child->activeInHierarchy());
  EXPECT_EQ(Take(), (Strings{"c:OnDisable"}));
  eng().RunFrames(1);
  EXPECT_TRUE(Take().empty());

  // The child is switched off while its parent already hides it, so its effective state stays
  // inactive and no hook runs. Only the last of the three calls makes both flags true.
  child->SetActive(false);
  parent->SetActive(true);
  EXPECT_TRUE(Take().empty());  // the child's own flag still holds it back
  child->SetActive(true);
  EXPECT_EQ(Take(), (Strings{"c:OnEnable"}));

  // Moving under an inactive parent disables too.
  auto off = GameObject::Create("off");
  off->SetActive(false);
  child->transform().SetParent(&off->transform());
  EXPECT_EQ(Take(), (Strings{"c:OnDisable"}));
}

TEST_F(SceneGraphTest, AwakeOnInactiveObjectWaitsForActivation) {
  auto go = GameObject::Create("i");
  // Must come before the component is added, or Awake would run at once.
  go->SetActive(false);
  go->AddComponent<Recorder>();
  EXPECT_TRUE(Take().empty());
  go->SetActive(true);
  EXPECT_EQ(Take(), (Strings{"i:Awake", "i:OnEnable"}));
}

TEST_F(SceneGraphTest, DestroyMarksAtOnceRunsCallbacksAndHandlesReadAbsent) {
  auto parent = GameObject::Create("p");
  auto child = GameObject::Create("c");
  child->transform().SetParent(&parent->transform());
  parent->AddComponent<Recorder>();
  auto childComponent = child->AddComponent<Recorder>();
  // Handles do not count as owners and read as absent once the object is destroyed, even though
  // the shared pointers of this test still keep it in memory.
  Handle<GameObject> parentHandle(parent);
  Handle<Recorder> childHandle(childComponent);
  eng().RunFrames(1);
  Take();

  Destroy(parent);
  // The whole subtree is disabled first, parent before child, and only then do the OnDestroy hooks
  // run in the same order.
  EXPECT_EQ(Take(), (Strings{"p:OnDisable", "c:OnDisable", "p:OnDestroy", "c:OnDestroy"}));
  EXPECT_FALSE(parentHandle.Alive());
  EXPECT_FALSE(childHandle.Alive());
  EXPECT_EQ(GameObject::Find("c"), nullptr);
  Destroy(parent);  // twice: nothing
  EXPECT_TRUE(Take().empty());

  std::weak_ptr<GameObject> weak = parent;
  // The test must drop its own references first, or the object would outlive the frame whatever
  // the engine does.
  parent.reset();
  child.reset();
  childComponent.reset();
  eng().RunFrames(1);  // released at the end of the frame
  EXPECT_TRUE(weak.expired());
  // Releasing the memory runs no hooks a second time.
  EXPECT_TRUE(Take().empty());
}

TEST_F(SceneGraphTest, ObjectDestroyingItselfInUpdateFinishesTheCallSafely) {
  // Keeps a weak pointer alone, so nothing but the engine holds the object and its release can be
  // observed.
  std::weak_ptr<GameObject> weak = GameObject::Create("x");
  weak.lock()->AddComponent<SelfDestroyer>();
  eng().RunFrames(2);
  // "after Destroy" comes last because the hooks ran inside the call. Neither the LateUpdate of
  // this frame nor anything from the second follows.
  EXPECT_EQ(Take(), (Strings{"x:Awake", "x:OnEnable", "x:Start", "x:Update", "x:OnDisable", "x:OnDestroy",
                             "x:after Destroy"}));
  EXPECT_TRUE(weak.expired());
}

TEST_F(SceneGraphTest, DestroyComponentKeepsTheObjectAndTransformCannotBeDestroyed) {
  auto go = GameObject::Create("g");
  auto rec = go->AddComponent<Recorder>();
  Take();
  Destroy(rec);
  EXPECT_EQ(Take(), (Strings{"g:OnDisable", "g:OnDestroy"}));
  EXPECT_EQ(go->GetComponent<Recorder>(), nullptr);
  Destroy(&go->transform());
  EXPECT_TRUE(Log::Contains(LogLevel::Warning, "Transform"));
  EXPECT_FALSE(go->transform().IsDestroyed());
  eng().RunFrames(1);
  // The one component left is the Transform; the destroyed Recorder is gone from the list after
  // the frame.
  EXPECT_EQ(go->components().size(), 1u);
}

TEST_F(SceneGraphTest, ExceptionInHookIsLoggedAndOthersGoOn) {
  GameObject::Create("t")->AddComponent<Thrower>();
  GameObject::Create("r")->AddComponent<Recorder>();
  eng().RunFrames(2);
  auto calls = Take();
  // Counts are compared instead of the full list: two Updates of r show that the failure of t
  // stops neither the other object nor the next frame.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "r:Update"), 2);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "t:LateUpdate"), 2);
  EXPECT_TRUE(Log::Contains(LogLevel::Error, "Thrower.Update of \"t\" failed: boom"));
}

TEST_F(SceneGraphTest, FindByNameAndPathSkipsInactiveAndDestroyed) {
  auto root = GameObject::Create("root");
  auto a = GameObject::Create("a");
  auto b = GameObject::Create("b");
  a->transform().SetParent(&root->transform());
  b->transform().SetParent(&a->transform());
  // A bare name matches at any depth, while a name with slashes is followed from a root.
  EXPECT_EQ(GameObject::Find("b"), b);
  EXPECT_EQ(GameObject::Find("root/a/b"), b);
  EXPECT_EQ(GameObject::Find("/root/a"), a);
  EXPECT_EQ(GameObject::Find("a/b"), nullptr);  // a path starts at a root
  EXPECT_EQ(root->transform().Find("a/b"), &b->transform());
  EXPECT_EQ(root->transform().Find("a/x"), nullptr);
  EXPECT_EQ(root->transform().Find(""), nullptr);
  // Hides b as well, since b is inactive through its parent although its own flag is still on.
  a->SetActive(false);
  EXPECT_EQ(GameObject::Find("b"), nullptr);
  EXPECT_EQ(root->transform().Find("a/b"), &b->transform());  // transform paths see inactive ones
  a->SetActive(true);
  Destroy(b);
  EXPECT_EQ(GameObject::Find("b"), nullptr);
}

TEST_F(SceneGraphTest, ComponentQueries) {
  auto root = GameObject::Create("root");
  auto child = GameObject::Create("child");
  child->transform().SetParent(&root->transform());
  auto m1 = root->AddComponent<Marker>();
  auto m2 = child->AddComponent<DerivedMarker>();
  EXPECT_EQ(root->GetComponent<Marker>(), m1);
  EXPECT_EQ(child->GetComponent<Marker>(), m2);  // derived types match
  EXPECT_EQ(root->GetComponent<DerivedMarker>(), nullptr);
  EXPECT_EQ(root->GetComponentInChildren<DerivedMarker>(), m2);
  // The search upward starts at the object itself, so the child's own component is found before
  // the root's.
  EXPECT_EQ(child->GetComponentInParent<Marker>(), m2);
  // The search downward includes the object itself too: m1 on the root and m2 on the child make
  // two.
  EXPECT_EQ(root->GetComponentsInChildren<Marker>().size(), 2u);
  EXPECT_EQ(root->GetComponent<Transform>().get(), &root->transform());
  EXPECT_EQ(FindObjectsOfType<Marker>().size(), 2u);
  child->SetActive(false);
  EXPECT_EQ(FindObjectsOfType<Marker>().size(), 1u);
  EXPECT_EQ(FindObjectsOfType<Marker>(true).size(), 2u);
  EXPECT_EQ(root->GetComponentInChildren<DerivedMarker>(), nullptr);
  EXPECT_EQ(root->GetComponentInChildren<DerivedMarker>(true), m2);
  EXPECT_EQ(FindObjectOfType<DerivedMarker>(), nullptr);
  EXPECT_STREQ(m2->TypeName(), "DerivedMarker");
  EXPECT_EQ(m2->GetName(), "child");
  EXPECT_NE(m1->GetInstanceID(), m2->GetInstanceID());
}

TEST_F(SceneGraphTest, SceneLoadKeepsOnlyMarkedRootsAndTheirChildren) {
  auto boot = GameObject::Create("Boot");
  // Marking the root is enough to keep everything below it, so GameManager needs no mark of its
  // own.
  DontDestroyOnLoad(*boot);
  auto manager = GameObject::Create("GameManager");
  manager->transform().SetParent(&boot->transform());
  manager->AddComponent<Recorder>();
  auto level = GameObject::Create("Level");
  level->AddComponent<Recorder>();
  auto markedChild = GameObject::Create("markedChild");
  markedChild->transform().SetParent(&level->transform());
  DontDestroyOnLoad(*markedChild);  // not a root: goes with its root
  EXPECT_TRUE(Log::Contains(LogLevel::Warning, "markedChild"));
  Take();

  std::string loaded;
  SceneManager::AddSceneLoadedListener([&](const std::string& name) { loaded = name; });
  SceneManager::LoadScene("Next");
  // Loading has finished by the time LoadScene returns: the listener has run without a frame in
  // between.
  EXPECT_EQ(loaded, "Next");
  EXPECT_EQ(SceneManager::activeSceneName(), "Next");
  EXPECT_EQ(Take(), (Strings{"Level:OnDisable", "Level:OnDestroy"}));
  EXPECT_EQ(GameObject::Find("Boot/GameManager"), manager);
  EXPECT_TRUE(level->IsDestroyed());
  EXPECT_TRUE(markedChild->IsDestroyed());
  eng().RunFrames(1);
  // No frame ran before the load, so the kept component still had its Start to come. Awake and
  // OnEnable are not repeated.
  EXPECT_EQ(Take(), (Strings{"GameManager:Start", "GameManager:Update", "GameManager:LateUpdate"}));
}

TEST_F(SceneGraphTest, FocusAndPauseReachEnabledActiveComponents) {
  GameObject::Create("on")->AddComponent<Recorder>();
  GameObject::Create("off")->AddComponent<Recorder>()->SetEnabled(false);
  Take();
  eng().SendApplicationFocus(false);
  eng().SendApplicationPause(true);
  EXPECT_EQ(Take(), (Strings{"on:Focus(false)", "on:Pause(true)"}));
}

TEST_F(SceneGraphTest, ResetDestroysEverythingWithCallbacks) {
  GameObject::Create("z")->AddComponent<Recorder>();
  Take();
  Engine::Reset();
  // The hooks of the remaining objects have run by the time Reset returns, and the noted calls
  // survive it.
  EXPECT_EQ(Take(), (Strings{"z:OnDisable", "z:OnDestroy"}));
  EXPECT_TRUE(AllGameObjects(true).empty());
}

TEST_F(SceneGraphTest, WorldAndLocalTransforms) {
  auto parent = GameObject::Create("p");
  auto child = GameObject::Create("c");
  Transform& p = parent->transform();
  Transform& c = child->transform();
  p.SetPosition({10, 0, 0});
  p.SetEulerAngles({0, 90, 0});
  p.SetLocalScale({2, 2, 2});
  // Passing false keeps the local values, so the child takes on the parent's turn and scale
  // instead of being adjusted to stay put.
  c.SetParent(&p, false);
  // Scaled by 2 this is (0,0,2), turned about Y it is (2,0,0), and the parent's position adds 10
  // to x, which gives (12,0,0).
  c.SetLocalPosition({0, 0, 1});
  // +Z of the parent points to world +X after a 90 degree turn about Y; scale 2.
  EXPECT_TRUE(Near(c.position(), {12, 0, 0}));
  EXPECT_TRUE(Near(c.forward(), {1, 0, 0}));
  EXPECT_TRUE(Near(p.InverseTransformPoint(c.position()), {0, 0, 1}));
  EXPECT_TRUE(Near(c.lossyScale(), {2, 2, 2}));
  EXPECT_TRUE(Near(c.eulerAngles(), {0, 90, 0}));

  c.SetPosition({10, 5, 0});
  // The point lies (0,5,0) from the parent. A turn about Y leaves that unchanged, and dividing by
  // the scale of 2 gives 2.5.
  EXPECT_TRUE(Near(c.localPosition(), {0, 2.5f, 0}));

  // Reparenting keeps world values by default, local values on request.
  c.SetParent(nullptr);
  EXPECT_TRUE(Near(c.position(), {10, 5, 0}));
  // The scale of 2 that came from the parent becomes the child's own. Back under the parent it is
  // divided out again, 2 / 2 = 1, and the turn likewise becomes 90 - 90 = 0.
  EXPECT_TRUE(Near(c.localScale(), {2, 2, 2}));
  EXPECT_TRUE(Near(c.eulerAngles(), {0, 90, 0}));
  c.SetParent(&p);
  EXPECT_TRUE(Near(c.position(), {10, 5, 0}));
  EXPECT_TRUE(Near(c.localScale(), {1, 1, 1}));
  EXPECT_TRUE(Near(c.localEulerAngles(), {0, 0, 0}));

  // A cycle is refused.
  p.SetParent(&c);
  EXPECT_EQ(p.parent(), nullptr);
  EXPECT_TRUE(Log::Contains(LogLevel::Warning, "SetParent"));
}

TEST_F(SceneGraphTest, EulerAnglesRoundTripAndLookAt) {
  for (glm::vec3 e : {glm::vec3(30, 45, 60), glm::vec3(350, 10, 200), glm::vec3(0, 270, 0)}) {
    glm::vec3 back = Transform::QuatToEuler(Transform::EulerToQuat(e));
    glm::quat a = Transform::EulerToQuat(e), b = Transform::EulerToQuat(back);
    // Different Euler triples can describe the same rotation, so quaternions are compared. The
    // absolute value is needed because q and -q are the same rotation, and their dot product is
    // then -1.
    EXPECT_NEAR(std::abs(glm::dot(a, b)), 1.0f, 1e-4f) << e.x << "," << e.y << "," << e.z;
  }
  auto go = GameObject::Create("cam");
  go->transform().LookAt({0, 0, -5});
  EXPECT_TRUE(Near(go->transform().forward(), {0, 0, -1}));
  go->transform().LookAt({0, 10, 0});  // straight up: still a valid rotation
  EXPECT_TRUE(Near(go->transform().forward(), {0, 1, 0}));
}

TEST_F(SceneGraphTest, SiblingOrder) {
  auto p = GameObject::Create("p");
  std::vector<std::shared_ptr<GameObject>> kids;
  for (const char* n : {"a", "b", "c"}) {
    kids.push_back(GameObject::Create(n));
    kids.back()->transform().SetParent(&p->transform());
  }
  // Children are appended in the order they are attached, so this turns a, b, c into c, a, b and
  // moves a from index 0 to 1.
  kids[2]->transform().SetAsFirstSibling();
  EXPECT_EQ(p->transform().GetChild(0)->GetName(), "c");
  EXPECT_EQ(kids[0]->transform().GetSiblingIndex(), 1u);
  // An index past the last child gives null.
  EXPECT_EQ(p->transform().GetChild(3), nullptr);
  Destroy(kids[1]);
  // The count drops as soon as Destroy returns, without waiting for the end of a frame.
  EXPECT_EQ(p->transform().childCount(), 2u);
}

/*
 * Checks the scene helpers directly in C++: finding and clearing children, components, animator
 * parameters, lasers, particle speed, navigation paths and object counts. The first fixture resets
 * the engine around each test, and a second one derives from it and adds a small navigation mesh
 * with a walker. Null and destroyed objects are covered for many helpers, because some answer with
 * null or false and others throw. The navigation tests share one path object held by NavMesh,
 * which they read after a query.
 */
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scene/Animator.h"
#include "engine/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/LineRenderer.h"
#include "engine/base/Log.h"
#include "engine/scene/NavMesh.h"
#include "engine/scene/NavMeshAgent.h"
#include "engine/scene/ParticleSystem.h"
#include "util/UtilScene.h"

namespace GameHost {
namespace {

using engine::GameObject;

// Resets the engine on both sides of a test, so objects left in the scene are not counted by the
// next one. Log output to stderr is off in between because some tests provoke errors on purpose.
class UtilSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Engine::Reset();
    engine::Log::SetEchoToStderr(false);
  }
  void TearDown() override {
    engine::Engine::Reset();
    engine::Log::SetEchoToStderr(true);
  }
  // Creates an object and, when a parent is given, hangs it below that parent. Callers may drop
  // the returned pointer, as the dump test does, and the scene still knows the object.
  static std::shared_ptr<GameObject> Make(const std::string& name, GameObject* parent = nullptr) {
    auto go = GameObject::Create(name);
    if (parent) go->transform().SetParent(&parent->transform(), false);
    return go;
  }
};

TEST_F(UtilSceneTest, ChildAndPeerFollowPaths) {
  auto root = Make("root");
  auto a = Make("a", root.get());
  auto b = Make("b", a.get());
  auto c = Make("c", root.get());
  EXPECT_EQ(UtilScene::Child(root.get(), "a/b"), b);
  EXPECT_EQ(UtilScene::Child(&root->transform(), "a"), a);
  EXPECT_EQ(UtilScene::Child(root.get(), "a/x"), nullptr);
  EXPECT_EQ(UtilScene::Child(static_cast<GameObject*>(nullptr), "a"), nullptr);
  EXPECT_EQ(UtilScene::Peer(a.get(), "c"), c);
  // Peer looks below the parent of b, which is a, and a has no child named x.
  EXPECT_EQ(UtilScene::Peer(&b->transform(), "x"), nullptr);
  EXPECT_EQ(UtilScene::Peer(root.get(), "a"), nullptr);  // a root has no parent
  // The shared pointer still keeps the C++ object alive, so the helpers must ask whether it is
  // destroyed instead of relying on a null pointer.
  engine::Destroy(a);
  EXPECT_EQ(UtilScene::Child(root.get(), "a"), nullptr);
  EXPECT_EQ(UtilScene::Child(a.get(), "b"), nullptr);  // a destroyed object counts as none
}

// Records the order in which its objects are destroyed.
class DestroyRecorder : public engine::Component {
 public:
  const char* TypeName() const override { return "DestroyRecorder"; }
  void OnDestroy() override { order->push_back(GetName()); }
  // Points to a vector owned by the test. It has to be set before the object is destroyed, because
  // OnDestroy writes through it.
  std::vector<std::string>* order = nullptr;
};

TEST_F(UtilSceneTest, ClearChildGoesFromTheLastChildToTheFirst) {
  auto root = Make("root");
  std::vector<std::string> order;
  for (const char* name : {"first", "second", "third"})
    Make(name, root.get())->AddComponent<DestroyRecorder>()->order = &order;
  // Going backwards keeps the indexes of the remaining children valid while children are removed.
  UtilScene::ClearChild(&root->transform());
  EXPECT_EQ(order, (std::vector<std::string>{"third", "second", "first"}));
}

TEST_F(UtilSceneTest, ClearChildDestroysEveryChild) {
  auto root = Make("root");
  std::vector<std::shared_ptr<GameObject>> kids;
  for (int i = 0; i < 4; ++i) kids.push_back(Make("k" + std::to_string(i), root.get()));
  // Sits one level deeper: the child count of root reaches 0 because its parent k1 goes.
  Make("grandchild", kids[1].get());
  UtilScene::ClearChild(&root->transform());
  EXPECT_EQ(root->transform().childCount(), 0u);
  for (auto& k : kids) EXPECT_TRUE(k->IsDestroyed());
  EXPECT_FALSE(root->IsDestroyed());
  // A null transform is accepted and nothing happens.
  UtilScene::ClearChild(nullptr);
}

TEST_F(UtilSceneTest, GetAndAddComponents) {
  auto root = Make("root");
  auto a = Make("a", root.get());
  auto anim = a->AddComponent<engine::Animator>();
  EXPECT_EQ(UtilScene::Get<engine::Animator>(root.get(), "a"), anim);
  EXPECT_EQ(UtilScene::Get<engine::Animator>(&root->transform(), "a"), anim);
  EXPECT_EQ(UtilScene::Get<engine::Animator>(root.get(), "none"), nullptr);
  EXPECT_EQ(UtilScene::Get<engine::Animator>(static_cast<GameObject*>(nullptr), "a"), nullptr);
  // The cast selects the overload for components. It finds the same animator, but for a missing
  // child it throws where the other overloads return null.
  EXPECT_EQ(UtilScene::Get<engine::Animator>(static_cast<engine::Component*>(&root->transform()), "a"), anim);
  EXPECT_THROW(UtilScene::Get<engine::Animator>(static_cast<engine::Component*>(&root->transform()), "none"),
               std::runtime_error);

  auto first = a->AddComponent<engine::ParticleSystem>();
  a->AddComponent<engine::ParticleSystem>();
  // Add replaces: both existing particle systems are destroyed and one fresh system remains, so
  // pointers to the old ones must not be used afterwards.
  auto fresh = UtilScene::Add<engine::ParticleSystem>(a.get());
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(first->IsDestroyed());
  EXPECT_EQ(a->GetComponents<engine::ParticleSystem>().size(), 1u);
  EXPECT_EQ(a->GetComponent<engine::ParticleSystem>(), fresh);
  EXPECT_EQ(UtilScene::Add<engine::ParticleSystem>(nullptr), nullptr);
}

TEST_F(UtilSceneTest, AnimatorParametersMatchExactly) {
  auto go = Make("hero");
  auto anim = go->AddComponent<engine::Animator>();
  anim->AddParameter("Speed", engine::AnimatorControllerParameterType::Float);
  anim->AddParameter("Jump", engine::AnimatorControllerParameterType::Trigger);
  EXPECT_TRUE(UtilScene::AnimatorHasParameter(anim.get(), "Speed"));
  EXPECT_TRUE(UtilScene::AnimatorHasParameter(anim.get(), "Jump"));
  // Names are compared with their case, and an empty name or a null animator gives false.
  EXPECT_FALSE(UtilScene::AnimatorHasParameter(anim.get(), "speed"));
  EXPECT_FALSE(UtilScene::AnimatorHasParameter(anim.get(), ""));
  EXPECT_FALSE(UtilScene::AnimatorHasParameter(nullptr, "Speed"));
}

TEST_F(UtilSceneTest, SetLaserUsesItsOwnMaterial) {
  auto shared = std::make_shared<engine::Material>("Laser");
  auto a = Make("a"), b = Make("b");
  auto lineA = a->AddComponent<engine::LineRenderer>();
  auto lineB = b->AddComponent<engine::LineRenderer>();
  // Both lines start with the same material, so a colour written to it directly would change both
  // lasers.
  lineA->SetSharedMaterial(shared);
  lineB->SetSharedMaterial(shared);
  // SetLaser colours the material instance of this line, and positions 0 and 1 become the two
  // ends.
  UtilScene::SetLaser(&a->transform(), {1, 2, 3}, {4, 5, 6}, {1, 0, 0, 0.5f});
  EXPECT_EQ(lineA->material()->GetColor("_Color"), glm::vec4(1, 0, 0, 0.5f));
  EXPECT_EQ(lineA->GetPosition(0), glm::vec3(1, 2, 3));
  EXPECT_EQ(lineA->GetPosition(1), glm::vec3(4, 5, 6));
  EXPECT_FALSE(shared->HasProperty("_Color"));  // the shared material is untouched
  // The second line still has the default white, with every component 1.
  EXPECT_EQ(lineB->material()->GetColor("_Color"), glm::vec4(1));
  // A missing line renderer and a missing object are both errors, since there is nothing to draw
  // with.
  EXPECT_THROW(UtilScene::SetLaser(Make("plain").get(), {}, {}, {}), std::runtime_error);
  EXPECT_THROW(UtilScene::SetLaser(static_cast<GameObject*>(nullptr), {}, {}, {}), std::runtime_error);
}

TEST_F(UtilSceneTest, ParticleSpeedScalesActiveSystems) {
  auto root = Make("fx");
  auto child = Make("sparks", root.get());
  auto hidden = Make("hidden", root.get());
  auto p1 = root->AddComponent<engine::ParticleSystem>();
  auto p2 = child->AddComponent<engine::ParticleSystem>();
  auto p3 = hidden->AddComponent<engine::ParticleSystem>();
  // Its system must be skipped by the calls below, although it is a child of root.
  hidden->SetActive(false);
  p2->startDelay = 2.0f;
  p2->startLifetime = 8.0f;
  UtilScene::SetParticleSpeed(root.get(), 2);
  // The timings are divided on every call, so two calls with 2 divide by 4: the delay goes from 2
  // to 0.5 and the lifetime from 8 to 2. The playback speed is assigned, not multiplied, and stays
  // 2.
  UtilScene::SetParticleSpeed(root.get(), 2);
  EXPECT_FLOAT_EQ(p2->playbackSpeed, 2.0f);
  EXPECT_FLOAT_EQ(p2->startDelay, 0.5f);
  EXPECT_FLOAT_EQ(p2->startLifetime, 2.0f);
  // The system on root itself is scaled too; its lifetime starts at the default 5 and ends at
  // 1.25.
  EXPECT_FLOAT_EQ(p1->startLifetime, 5.0f / 4);
  EXPECT_FLOAT_EQ(p3->playbackSpeed, 1.0f);  // inactive: untouched
  EXPECT_FLOAT_EQ(p3->startLifetime, 5.0f);
  UtilScene::SetParticleSpeed(root.get());  // default 1 resets the speed only
  EXPECT_FLOAT_EQ(p2->playbackSpeed, 1.0f);
  EXPECT_FLOAT_EQ(p2->startLifetime, 2.0f);
  // Speed 0 pauses; the timings stay usable.
  UtilScene::SetParticleSpeed(root.get(), 0);
  // A speed of 0 is not used as a divisor, so the lifetime stays at 2 instead of becoming
  // infinite.
  EXPECT_FLOAT_EQ(p2->playbackSpeed, 0.0f);
  EXPECT_FLOAT_EQ(p2->startLifetime, 2.0f);
  UtilScene::SetParticleSpeed(nullptr, 2);
}

// Ground from (0,0,0) to (10,0,10); an island at x 20..30; a platform at height 6, z 20..30.
class UtilNavTest : public UtilSceneTest {
 protected:
  // Builds the three separate surfaces after the base set-up, because that one resets the engine.
  // The walker stands on the ground, and its agent starts disabled with a known stopping distance.
  void SetUp() override {
    UtilSceneTest::SetUp();
    std::vector<glm::vec3> v;
    std::vector<int32_t> idx;
    auto quad = [&](float x0, float z0, float x1, float z1, float y) {
      // Index of the quad's first corner, taken before the insertion, so the triangles refer to
      // their own four vertices.
      int32_t b = static_cast<int32_t>(v.size());
      v.insert(v.end(), {{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}});
      // Splits the quad along the diagonal from corner 0 to corner 2, with the corners ordered so
      // that both triangles face up.
      idx.insert(idx.end(), {b, b + 2, b + 1, b, b + 3, b + 2});
    };
    quad(0, 0, 10, 10, 0);
    quad(20, 0, 30, 10, 0);
    quad(0, 20, 10, 30, 6);
    engine::NavMesh::Build(v, idx);
    walker_ = Make("walker");
    walker_->transform().SetPosition({2, 0, 2});
    agent_ = walker_->AddComponent<engine::NavMeshAgent>();
    // An unusual value, so the tests can tell whether a query puts it back.
    agent_->stoppingDistance = 0.25f;
    agent_->SetEnabled(false);
  }
  std::shared_ptr<GameObject> walker_;
  std::shared_ptr<engine::NavMeshAgent> agent_;
};

TEST_F(UtilNavTest, ReachableTargetIsValid) {
  EXPECT_FALSE(UtilScene::IsInvalidPath(walker_.get(), {8, 0, 8}));
  EXPECT_EQ(engine::NavMesh::SharedPath()->status(), engine::NavMeshPathStatus::PathComplete);
  EXPECT_FALSE(engine::NavMesh::SharedPath()->corners().empty());
  // The query has to leave the agent disabled, whatever it does with it to compute the path.
  EXPECT_FALSE(agent_->enabled());
  EXPECT_FLOAT_EQ(agent_->stoppingDistance, 0.25f);
}

TEST_F(UtilNavTest, AnEnabledAgentIsLeftDisabled) {
  agent_->SetEnabled(true);
  EXPECT_FALSE(UtilScene::IsInvalidPath(walker_.get(), {8, 0, 8}));
  EXPECT_FALSE(agent_->enabled());
  agent_->SetEnabled(true);
  // The failing query must also end with the agent disabled and the stopping distance restored.
  EXPECT_TRUE(UtilScene::IsInvalidPath(walker_.get(), {100, 0, 100}));
  EXPECT_FALSE(agent_->enabled());
  EXPECT_FLOAT_EQ(agent_->stoppingDistance, 0.25f);
}

TEST_F(UtilNavTest, PartialPathIsInvalid) {
  // The target lies on the island. It is on the mesh, but x 10 to 20 is a gap, so the path ends at
  // the edge of the ground and has the status partial.
  EXPECT_TRUE(UtilScene::IsInvalidPath(walker_.get(), {25, 0, 5}));
  EXPECT_EQ(engine::NavMesh::SharedPath()->status(), engine::NavMeshPathStatus::PathPartial);
  EXPECT_FALSE(agent_->enabled());
}

TEST_F(UtilNavTest, TargetHeightIsRetriedAtMeshHeights) {
  // Far above the ground: found again at the ground's height.
  EXPECT_FALSE(UtilScene::IsInvalidPath(walker_.get(), {8, 40, 8}));
  // The y of 40 is too far from the ground for the first attempt. The retry at height 0 finds (8,
  // 0, 8), which lies on the walker's own surface.
  EXPECT_EQ(engine::NavMesh::SharedPath()->status(), engine::NavMeshPathStatus::PathComplete);
  // Above the island: found at its height, but only a partial path leads there.
  EXPECT_TRUE(UtilScene::IsInvalidPath(walker_.get(), {25, 40, 5}));
  // Nowhere near the mesh.
  EXPECT_TRUE(UtilScene::IsInvalidPath(walker_.get(), {100, 0, 100}));
  EXPECT_FALSE(agent_->enabled());
  EXPECT_FLOAT_EQ(agent_->stoppingDistance, 0.25f);
}

TEST_F(UtilNavTest, ReplacedPathObjectIsUsed) {
  auto mine = std::make_shared<engine::NavMeshPath>();
  // SharedPath returns a reference, so assigning to it replaces the object that later queries
  // fill.
  engine::NavMesh::SharedPath() = mine;
  EXPECT_FALSE(UtilScene::IsInvalidPath(walker_.get(), {5, 0, 5}));
  EXPECT_EQ(mine->status(), engine::NavMeshPathStatus::PathComplete);
  engine::NavMesh::SharedPath() = nullptr;  // a script may clear it: a new one is made
  EXPECT_FALSE(UtilScene::IsInvalidPath(walker_.get(), {5, 0, 5}));
  ASSERT_NE(engine::NavMesh::SharedPath(), nullptr);
}

TEST_F(UtilNavTest, ObjectWithoutAgentThrows) {
  // An object without an agent is a caller's mistake and throws; an unreachable target is a normal
  // answer and gives true.
  EXPECT_THROW(UtilScene::IsInvalidPath(Make("plain").get(), {1, 0, 1}), std::runtime_error);
  EXPECT_THROW(UtilScene::IsInvalidPath(nullptr, {1, 0, 1}), std::runtime_error);
  // An inactive object's agent cannot compute paths: invalid, without retries.
  walker_->SetActive(false);
  // Clears the log so that the entries counted below come from this query.
  engine::Log::ClearEntries();
  EXPECT_TRUE(UtilScene::IsInvalidPath(walker_.get(), {8, 0, 8}));
  // One entry stands for one failed attempt; a retry at other heights would log more.
  EXPECT_EQ(engine::Log::Entries().size(), 1u);
}

TEST_F(UtilSceneTest, DumpMaxCountObjectNames) {
  for (int i = 0; i < 3; ++i) Make("Bullet");
  for (int i = 0; i < 2; ++i) Make("Enemy");
  auto off = Make("Enemy");
  // The inactive Enemy makes the two dumps differ: 3 with inactive objects, 2 without.
  off->SetActive(false);
  Make("Boss");
  // The limit applies to the names, not the objects: Bullet and Enemy fill the two lines and Boss
  // is left out. Both have 3, and Bullet comes first.
  EXPECT_EQ(UtilScene::DumpMaxCountObjectNames(2, true), "Bullet:3\nEnemy:3\n");
  EXPECT_EQ(UtilScene::DumpMaxCountObjectNames(100, false), "Bullet:3\nEnemy:2\nBoss:1\n");
  EXPECT_EQ(UtilScene::DumpMaxCountObjectNames(0, true), "");
  // A negative limit is treated like 0 and gives an empty text.
  EXPECT_EQ(UtilScene::DumpMaxCountObjectNames(-1, true), "");
}

}  // namespace
}  // namespace GameHost

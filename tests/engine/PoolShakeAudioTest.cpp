// The object pool (registry by name, spawn with parent, delayed despawn, counts), the
// camera shake and the one-shot sounds recorded as played.
#include <cmath>

#include "EngineTestSupport.h"
#include "engine/frame/Time.h"
#include "engine/scene/Camera.h"
#include "engine/scene/CameraShake.h"
#include "engine/scene/ObjectPool.h"
#include "engine/scene/ObjectTemplate.h"
#include "engine/scene/OneShotAudio.h"

using namespace engine;

namespace {

class PoolShakeAudioTest : public enginetest::EngineTest {
 protected:
  // Makes a pool whose object is called "EffectPool" while the pool itself is registered as
  // "Effect". Its one prefab has a child, so that tests can see whole hierarchies being spawned.
  std::shared_ptr<SpawnPool> MakePool(const std::string& name = "Effect") {
    auto pool = GameObject::Create(name + "Pool")->AddComponent<SpawnPool>();
    pool->SetPoolName(name);
    pool->AddPrefab(ObjectTemplate::Parse(R"({"name": "Spark", "children": [{"name": "glow"}]})"));
    return pool;
  }
};

TEST_F(PoolShakeAudioTest, PoolsAreFoundByNameWhileTheyLive) {
  auto pool = MakePool();
  EXPECT_EQ(SpawnPool::Find("Effect"), pool);
  auto other = GameObject::Create("other")->AddComponent<SpawnPool>();
  // A name held by a live pool is refused and its owner stays registered.
  EXPECT_FALSE(other->SetPoolName("Effect"));
  EXPECT_EQ(SpawnPool::Find("Effect"), pool);
  Destroy(pool->gameObjectPtr());  // as a scene change does
  // The name is free right after Destroy, with no frame run and with the local pointer still
  // holding the dead pool.
  EXPECT_EQ(SpawnPool::Find("Effect"), nullptr);
  EXPECT_TRUE(other->SetPoolName("Effect")) << "a dead pool's name is free again";
  EXPECT_EQ(SpawnPool::Find("Effect"), other);
}

TEST_F(PoolShakeAudioTest, SpawnReusesDespawnedInstancesUnderTheGivenParent) {
  auto pool = MakePool();
  auto holder = GameObject::Create("holder");
  // glm::quat takes w first, so (1, 0, 0, 0) is no rotation.
  auto a = pool->Spawn("Spark", {1, 2, 3}, glm::quat(1, 0, 0, 0), &holder->transform());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetName(), "Spark");
  EXPECT_EQ(a->transform().parent(), &holder->transform());
  EXPECT_EQ(a->transform().position(), glm::vec3(1, 2, 3));
  EXPECT_NE(a->transform().Find("glow"), nullptr);
  auto b = pool->Spawn("Spark");
  EXPECT_EQ(pool->SpawnedCount("Spark"), 2);
  EXPECT_TRUE(pool->Despawn(*a));
  EXPECT_FALSE(a->activeSelf());
  // An idle instance is parked inactive under the pool's own transform and no longer under the
  // holder it was spawned for.
  EXPECT_EQ(a->transform().parent(), &pool->transform());
  EXPECT_EQ(pool->SpawnedCount("Spark"), 1);
  EXPECT_EQ(pool->DespawnedCount("Spark"), 1);
  // A second despawn must return false; otherwise the same instance could be listed as idle twice
  // and handed out to two users.
  EXPECT_FALSE(pool->Despawn(*a)) << "twice";
  // An explicit null parent puts the reused instance at the scene root, so neither the pool nor
  // the earlier holder remains its parent.
  auto c = pool->Spawn("Spark", {0, 0, 0}, glm::quat(1, 0, 0, 0), nullptr);
  EXPECT_EQ(c, a) << "the despawned instance is used again";
  EXPECT_TRUE(c->activeSelf());
  EXPECT_EQ(c->transform().parent(), nullptr);
  EXPECT_EQ(pool->Spawn("Nothing"), nullptr);
  EXPECT_TRUE(Log::Contains(LogLevel::Warning, "SpawnPool Effect: there is no prefab Nothing"));
  auto stranger = GameObject::Create("stranger");
  EXPECT_FALSE(pool->Despawn(*stranger));
  // The reused instance and the second one. The unknown prefab and the object from outside changed
  // no count.
  EXPECT_EQ(pool->SpawnedCount(), 2);
}

TEST_F(PoolShakeAudioTest, DelayedDespawnWaitsForEngineTime) {
  auto pool = MakePool();
  auto a = pool->Spawn("Spark");
  eng().SetFakeDeltaTime(0.1);
  eng().RunFrames(1);
  // Returns true when the despawn is accepted, not when it is done. Three frames of 0.1 s reach
  // 0.3 s, short of 0.35, and the fourth reaches 0.4 and carries it out. Until then the instance
  // counts as spawned.
  EXPECT_TRUE(pool->Despawn(*a, 0.35f));
  eng().RunFrames(3);
  EXPECT_TRUE(a->activeSelf());
  EXPECT_TRUE(pool->IsSpawned(*a));
  eng().RunFrames(1);
  EXPECT_FALSE(a->activeSelf());
  EXPECT_EQ(pool->DespawnedCount("Spark"), 1);
}

TEST_F(PoolShakeAudioTest, InstancesDestroyedFromOutsideAreDropped) {
  auto pool = MakePool();
  auto a = pool->Spawn("Spark");
  auto b = pool->Spawn("Spark");
  // Leaves a despawn pending for an instance that is destroyed before it falls due.
  pool->Despawn(*b, 1.0f);
  Destroy(a);
  Destroy(b);
  eng().RunFrames(1);
  EXPECT_EQ(pool->SpawnedCount("Spark"), 0);
  auto c = pool->Spawn("Spark");
  ASSERT_NE(c, nullptr);
  // The first pointer is still held, so its address cannot have been reused and the comparison
  // really shows a new instance.
  EXPECT_NE(c, a);
  EXPECT_EQ(pool->SpawnedCount("Spark"), 1);
  eng().SetFakeDeltaTime(0.5);
  // Four frames of 0.5 s pass the due time of 1 s. The stale entry must not touch the instance
  // spawned since.
  eng().RunFrames(4);  // the dead instance's due despawn passes quietly
  EXPECT_TRUE(c->activeSelf());
}

TEST_F(PoolShakeAudioTest, ShakeIsDampedKeepsOtherMovesAndRestoresTheCamera) {
  auto cam = GameObject::Create("Main Camera")->AddComponent<Camera>();
  cam->isMainCamera = true;
  cam->transform().SetLocalPosition({0, 5, -10});
  auto shake = CameraShake::On(*cam);
  // Asking again for the same camera gives the same component, so two shakes cannot each add an
  // offset of their own.
  EXPECT_EQ(CameraShake::On(*cam), shake);
  shake->Shake(0.5f, 1.0f, 7.0f);
  eng().SetFakeDeltaTime(0.05);
  float early = 0, late = 0;
  for (int i = 1; i <= 19; ++i) {
    eng().RunFrames(1);
    EXPECT_TRUE(shake->shaking());
    // The allowed reach shrinks in a straight line over the 1 s: 0.475 after the first frame, 0.25
    // after the tenth and 0.025 after the nineteenth.
    const float reach = 0.5f * (1.0f - 0.05f * i);
    // The factor of root 2 is the length of an offset that is at full reach on two axes at once.
    EXPECT_LE(glm::length(shake->offset()), reach * std::sqrt(2.0f) + 1e-4f) << i;
    // Takes the rest position, the outside moves so far and the current offset from the camera's
    // position; nothing may be left. This holds only if the last frame's offset is removed before
    // the new one is added. The outside move of this round comes later, hence i - 1.
    EXPECT_NEAR(glm::length(cam->transform().localPosition() - glm::vec3(0, 5, -10) - glm::vec3(0, 0, (i - 1) * 0.01f) -
                            shake->offset()), 0.0f, 1e-4f) << i;
    // The largest offset of several frames is compared, since a single frame may catch the swing
    // near zero even early in the shake.
    if (i <= 4) early = std::max(early, glm::length(shake->offset()));
    if (i >= 15) late = std::max(late, glm::length(shake->offset()));
    // Something else moves the camera meanwhile; its move is kept.
    cam->transform().SetLocalPosition(cam->transform().localPosition() + glm::vec3(0, 0, 0.01f));
  }
  EXPECT_GT(early, late);
  // The twentieth frame reaches 1 s; one more leaves room for rounding in the summed times.
  eng().RunFrames(2);
  EXPECT_FALSE(shake->shaking());
  // The nineteen outside moves of 0.01 remain: -10 + 0.19 = -9.81.
  EXPECT_NEAR(glm::length(cam->transform().localPosition() - glm::vec3(0, 5, -9.81f)), 0.0f, 1e-4f);
  // Disabling mid-shake also puts the camera back.
  shake->Shake(1, 10);
  eng().RunFrames(3);
  // No frame runs after this, so disabling must take the offset off at once.
  shake->SetEnabled(false);
  EXPECT_NEAR(glm::length(cam->transform().localPosition() - glm::vec3(0, 5, -9.81f)), 0.0f, 1e-4f);
}

TEST_F(PoolShakeAudioTest, OneShotSoundsAreRecordedAsPlayed) {
  // Two frames go by first, so that the frame number recorded with a sound is something other than
  // 0.
  eng().RunFrames(2);
  OneShotAudio::PlayClipAtPoint("hit", {1, 2, 3}, 0.5f);
  OneShotAudio::PlayClipAtPoint("loud", {0, 0, 0}, 7.0f);
  OneShotAudio::PlayClipAtPoint("", {0, 0, 0}, 1.0f);
  ASSERT_EQ(OneShotAudio::played().size(), 2u);
  EXPECT_EQ(OneShotAudio::played()[0].clip, "hit");
  EXPECT_EQ(OneShotAudio::played()[0].position, glm::vec3(1, 2, 3));
  EXPECT_EQ(OneShotAudio::played()[0].volume, 0.5f);
  EXPECT_EQ(OneShotAudio::played()[0].frame, 2u);
  // The volume asked for was 7, so it is limited to 1.
  EXPECT_EQ(OneShotAudio::played()[1].volume, 1.0f);
  EXPECT_TRUE(Log::Contains(LogLevel::Info, "Audio: hit at (1.00, 2.00, 3.00) volume 0.50"));
  for (size_t i = 0; i < OneShotAudio::kMaxKept + 5; ++i) OneShotAudio::PlayClipAtPoint("step", {0, 0, 0});
  EXPECT_EQ(OneShotAudio::played().size(), OneShotAudio::kMaxKept);
  // The list stops growing at kMaxKept while the count goes on: 2 sounds before the loop and
  // kMaxKept + 5 in it make kMaxKept + 7.
  EXPECT_EQ(OneShotAudio::playedCount(), OneShotAudio::kMaxKept + 7);
  Engine::Reset();
  EXPECT_TRUE(OneShotAudio::played().empty());
}

}  // namespace

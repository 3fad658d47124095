// ActionCtrl from Lua on packed content: the character's animator plays the override
// controller, whose clip events reach the action configuration's fire data at their
// moments on a fixed clock (sounds recorded, effects spawned and despawned, the main
// camera shaken); and what goes wrong around it: a scene change destroying the shared
// effect point and pool, loads arriving after the character died, an override that is
// no controller, no main camera, dead pooled instances, bad event types.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "engine/Engine.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/Assets.h"
#include "engine/base/Log.h"
#include "engine/frame/Time.h"
#include "engine/scene/Animator.h"
#include "engine/scene/AnimatorController.h"
#include "engine/scene/Camera.h"
#include "engine/scene/CameraShake.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/ObjectPool.h"
#include "engine/scene/OneShotAudio.h"
#include "engine/scene/Transform.h"
#include "pack/Packer.h"
#include "presentation/ActionCtrl.h"
#include "resources/ResourceManager.h"
#include "support/HostFixture.h"

namespace fs = std::filesystem;

namespace {

const char* kMain = R"(
function Main() end
function AddAction(name, action, myself)
  local ctrl = ActionCtrl.Add(EngineApi.GameObject.Find(name))
  ctrl.actionName = action
  ctrl.myself = myself
  ctrl.duration = 0.5
  return ctrl
end
)";

// Attack01 loops every second: effect and sound at 0.2 s, the shake at 0.5 s.
const char* kController = R"({"defaultState": "Attack01", "states": [
  {"name": "Attack01", "length": 1, "events": [
    {"time": 0.2, "function": "OnEffectEvent", "int": 10006},
    {"time": 0.2, "function": "OnAudioEvent", "int": 10006},
    {"time": 0.5, "function": "OnCameraShakeEvent", "int": 10006}]}]})";

// Attack01 twice (only the first counts), Run with an effect (never spawned), a moving
// effect on Skill01 and a linked one on Skill02.
const char* kAgent = R"({"actionList": [
  {"aniClipPath": "hero/attack01.anim", "aniStateType": 6, "actionFireDatas": [
    {"subNodeName": "hit",
     "cameraShakeData": {"shakeAmount": [0.3, 0, 0], "speed": 10, "fireTime": 0.5},
     "effectData": {"fireTime": 0.2, "effectPath": "fx/slash", "effectObj": {"name": "slash"},
                    "deadTime": 0.5, "offsetPos": [0, 1, 0]},
     "audioData": {"audioClipPath": "sfx/slash.ogg", "audioClip": "slash", "fireTime": 0.2}},
    {"subNodeName": "empty",
     "effectData": {"fireTime": 0.1, "effectPath": "fx/none"},
     "audioData": {"fireTime": 0.1}}]},
  {"aniStateType": "Attack01", "actionFireDatas": [{"audioData": {"audioClip": "second", "fireTime": 1}}]},
  {"aniStateType": "Run", "actionFireDatas": [
    {"effectData": {"fireTime": 0.1, "effectPath": "fx/dust", "effectObj": {"name": "dust"}, "deadTime": 1}}]},
  {"aniStateType": "Skill01", "actionFireDatas": [
    {"effectData": {"fireTime": 0.1, "effectPath": "fx/bolt", "effectObj": {"name": "bolt"}, "bHasMoving": true}}]},
  {"aniStateType": "Skill02", "actionFireDatas": [
    {"effectData": {"fireTime": 0.1, "effectPath": "fx/aura", "effectObj": {"name": "aura"}, "deadTime": 2,
                    "bLinkTaget": true}}]}]})";

const char* kIdleController = R"({"states": [{"name": "Idle", "length": 1}]})";

class ActionCtrlTest : public testsupport::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    const fs::path source = AppDir().parent_path() / "source";
    WriteFile(source / "bundles/animatoroverride/hero/hero.controller", kController);
    WriteFile(source / "bundles/actionconfig/hero/hero.actionagent", kAgent);
    // "plain": an override that is no controller, and an empty configuration.
    WriteFile(source / "bundles/animatoroverride/plain/plain.txt", "not a controller");
    WriteFile(source / "bundles/actionconfig/plain/plain.actionagent", "{}");
    WriteFile(source / "Lua/Main.lua", kMain);
    pack::PackOptions o;
    o.source = source;
    o.version = "1.0.0";
    o.app = AppDir();
    pack::Pack(o);
    WriteScript("Main.lua", kMain);
    Boot(1);
    ASSERT_NE(L(), nullptr);
    ASSERT_TRUE(RunUntil([] { return GameHost::ResourceManager::Instance()->manifest() != nullptr; }));
    camera_ = engine::GameObject::Create("camera");
    camera_->transform().SetLocalPosition({0, 5, -10});
    camera_->AddComponent<engine::Camera>()->isMainCamera = true;
  }
  void TearDown() override {
    engine::AssetBundle::UnloadAllAssetBundles(true);
    HostFixture::TearDown();
  }
  // Bundles are read on worker threads: frames are stepped with a short real pause.
  template <class F>
  bool RunUntil(F done, int frames = 5000) {
    for (int i = 0; i < frames && !done(); ++i) {
      RunFrames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  // A character with an animator whose ActionCtrl the scripts add; waits for both loads.
  std::shared_ptr<ActionCtrl> Hero(const std::string& name, const std::string& action, bool myself = true) {
    auto go = engine::GameObject::Create(name);
    go->AddComponent<engine::Animator>();
    Run("AddAction('" + name + "', '" + action + "', " + (myself ? "true" : "false") + ")");
    return go->GetComponent<ActionCtrl>();
  }
  bool Loaded() { return GameHost::ResourceManager::Instance()->InProgressOperationCount() == 0; }
  // Pooled instances are named by their effect path, which Transform::Find reads as a path.
  static engine::Transform* Child(const engine::Transform& parent, const std::string& name) {
    for (size_t i = 0; i < parent.childCount(); ++i)
      if (parent.GetChild(i)->gameObject().GetName() == name) return parent.GetChild(i);
    return nullptr;
  }
  static std::shared_ptr<engine::SpawnPool> Pool() { return engine::SpawnPool::Find(ActionCtrl::kEffectPoolName); }
  static bool Heard(const std::string& clip) {
    for (const auto& s : engine::OneShotAudio::played())
      if (s.clip == clip) return true;
    return false;
  }

  std::shared_ptr<engine::GameObject> camera_;
};

TEST_F(ActionCtrlTest, ClipEventsPlayTheFireDataAtTheirMoments) {
  auto hero = Hero("hero", "hero");
  ASSERT_NE(hero, nullptr);
  auto animator = hero->gameObject().GetComponent<engine::Animator>();
  ASSERT_TRUE(RunUntil([&] { return animator->isInitialized() && !hero->actionList.empty(); }));
  ASSERT_EQ(hero->actionList.size(), 5u);
  ASSERT_EQ(Pool()->transform().parent(), &ActionCtrl::effectPoint()->transform());

  // Restart the state on a fixed clock: 1/30 s a frame.
  animator->Play("Attack01", 0, 0);
  const uint64_t start = engine::Time::frameCount();
  const glm::vec3 cameraRest = camera_->transform().localPosition();
  RunFrames(5);  // 0.167 s
  EXPECT_EQ(engine::OneShotAudio::playedCount(), 0u);
  EXPECT_EQ(Pool()->SpawnedCount(), 0);
  RunFrames(2);  // 0.233 s: the effect and the sound (the first Attack01 action only)
  ASSERT_EQ(engine::OneShotAudio::playedCount(), 1u);
  const auto& sound = engine::OneShotAudio::played().back();
  EXPECT_EQ(sound.clip, "slash");
  EXPECT_EQ(sound.position, cameraRest);
  EXPECT_GE(sound.frame, start + 6);
  EXPECT_FALSE(Heard("second"));
  ASSERT_EQ(Pool()->SpawnedCount("fx/slash"), 1);
  auto effect = Child(hero->transform(), "fx/slash");
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->localPosition(), glm::vec3(0, 1, 0));

  RunFrames(9);  // 0.533 s: the shake runs (the player's own character)
  auto shake = camera_->GetComponent<engine::CameraShake>();
  ASSERT_NE(shake, nullptr);
  EXPECT_TRUE(shake->shaking());
  RunFrames(8);  // 0.8 s: the shake (2 swings at 10 a second) is over, the effect back in the pool
  EXPECT_FALSE(shake->shaking());
  EXPECT_EQ(camera_->transform().localPosition(), cameraRest);
  EXPECT_EQ(Pool()->SpawnedCount("fx/slash"), 0);
  EXPECT_EQ(Pool()->DespawnedCount("fx/slash"), 1);
  EXPECT_EQ(Child(hero->transform(), "fx/slash"), nullptr);

  RunFrames(14);  // 1.267 s: the next loop reuses the pooled instance
  EXPECT_EQ(engine::OneShotAudio::playedCount(), 2u);
  EXPECT_EQ(Pool()->SpawnedCount("fx/slash"), 1);
  EXPECT_EQ(Pool()->DespawnedCount("fx/slash"), 0);
}

TEST_F(ActionCtrlTest, EventsDoNothingWithoutTheirDataOrBeforeTheConfigurationArrives) {
  auto hero = Hero("hero", "hero");
  hero->OnAudioEvent(10006);  // before the configuration
  EXPECT_EQ(engine::OneShotAudio::playedCount(), 0u);
  ASSERT_TRUE(RunUntil([&] { return !hero->actionList.empty(); }));
  hero->gameObject().GetComponent<engine::Animator>()->speed = 0;  // only the calls below fire
  engine::OneShotAudio::played();
  const uint64_t before = engine::OneShotAudio::playedCount();
  // A type <= 0, fire index 0 or past the list, a state without an action: nothing.
  for (int type : {-10006, -6, 0, 6, 30006, 10009, 99990006}) {
    hero->OnAudioEvent(type);
    hero->OnEffectEvent(type);
    hero->OnCameraShakeEvent(type);
  }
  EXPECT_EQ(engine::OneShotAudio::playedCount(), before);
  EXPECT_EQ(Pool()->SpawnedCount(), 0);
  EXPECT_EQ(camera_->GetComponent<engine::CameraShake>(), nullptr);
  // An effect event of the Run state never spawns, though its action has an effect.
  hero->OnEffectEvent(10002);
  EXPECT_EQ(Pool()->SpawnedCount(), 0);
  // Fire data without a clip or a template warns by clip path and sub-node.
  hero->OnAudioEvent(20006);
  hero->OnEffectEvent(20006);
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Warning, "hero/attack01.anim empty audioClip is null"));
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Warning, "hero/attack01.anim empty effectObj is null"));
  EXPECT_EQ(engine::OneShotAudio::playedCount(), before);
}

TEST_F(ActionCtrlTest, OnlyThePlayersOwnCharacterShakesTheCamera) {
  auto other = Hero("other", "hero", false);
  ASSERT_TRUE(RunUntil([&] { return !other->actionList.empty(); }));
  other->OnCameraShakeEvent(10006);
  EXPECT_EQ(camera_->GetComponent<engine::CameraShake>(), nullptr);
}

TEST_F(ActionCtrlTest, ShakeWithoutAMainCameraIsSkippedWithAWarning) {
  auto hero = Hero("hero", "hero");
  ASSERT_TRUE(RunUntil([&] { return !hero->actionList.empty(); }));
  engine::Destroy(camera_);
  RunFrames(1);
  hero->OnCameraShakeEvent(10006);
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Warning, "no main camera, the camera shake is skipped"));
}

TEST_F(ActionCtrlTest, EffectPointAndPoolDestroyedByASceneChangeAreMadeAgain) {
  auto hero = Hero("hero", "hero");
  ASSERT_TRUE(RunUntil([&] { return !hero->actionList.empty(); }));
  auto animator = hero->gameObject().GetComponent<engine::Animator>();
  animator->speed = 0;
  auto oldPoint = ActionCtrl::effectPoint();
  ASSERT_NE(oldPoint, nullptr);
  engine::Destroy(oldPoint);  // what a scene change does to both (the pool is its child)
  RunFrames(1);
  EXPECT_EQ(ActionCtrl::effectPoint(), nullptr);
  EXPECT_EQ(Pool(), nullptr);

  hero->OnEffectEvent(10006);
  auto point = ActionCtrl::effectPoint();
  ASSERT_NE(point, nullptr);
  EXPECT_NE(point, oldPoint);
  ASSERT_NE(Pool(), nullptr);
  EXPECT_EQ(Pool()->transform().parent(), &point->transform());
  EXPECT_EQ(Pool()->SpawnedCount("fx/slash"), 1);
  // A character started afterwards shares the new ones.
  auto second = Hero("second", "hero");
  RunFrames(1);
  EXPECT_EQ(ActionCtrl::effectPoint(), point);
  EXPECT_EQ(second->effectSpawnPool.Lock(), Pool());
}

TEST_F(ActionCtrlTest, LoadsArrivingAfterTheCharacterDiedAreIgnored) {
  auto hero = Hero("hero", "hero");
  RunFrames(1);  // started: both loads on the way
  ASSERT_NE(ActionCtrl::effectPoint(), nullptr);
  ASSERT_TRUE(hero->actionList.empty());
  std::weak_ptr<ActionCtrl> gone = hero;
  engine::Destroy(hero->gameObjectPtr());
  hero.reset();
  auto rm = GameHost::ResourceManager::Instance();
  ASSERT_TRUE(RunUntil([&] {
    return rm->ReferenceCount("actionconfig/hero.abpak") > 0 && rm->ReferenceCount("animatoroverride/hero.abpak") > 0 &&
           Loaded();
  }));
  RunFrames(2);
  EXPECT_TRUE(gone.expired() || gone.lock()->actionList.empty());
}

TEST_F(ActionCtrlTest, AnOverrideThatIsNoControllerKeepsTheControllerAndWarns) {
  auto go = engine::GameObject::Create("plain");
  auto animator = go->AddComponent<engine::Animator>();
  auto idle = engine::AnimatorController::Parse(kIdleController);
  animator->SetController(idle);
  Run("AddAction('plain', 'plain', true)");
  auto ctrl = go->GetComponent<ActionCtrl>();
  ASSERT_TRUE(RunUntil([&] { return Loaded() && engine::Log::Contains("is not an animator controller"); }));
  EXPECT_EQ(animator->controller(), idle);
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Warning,
                                    "ActionCtrl: AnimatorOverride/plain is not an animator controller; plain keeps its controller"));
}

TEST_F(ActionCtrlTest, AnUnreadableConfigurationKeepsTheActionsAndIsLogged) {
  auto hero = Hero("hero", "hero");
  ASSERT_TRUE(RunUntil([&] { return !hero->actionList.empty(); }));
  for (const char* bytes : {"{\"actionList\": [{\"aniStateType\": 0}]}", "[[[", "{\"actionList\": 3}"})
    hero->OnConfigLoaded(std::make_shared<engine::TextAsset>("hero", engine::ActionAgent::kKind, bytes));
  hero->OnConfigLoaded(std::make_shared<engine::TextAsset>("hero", "text", "{}"));
  EXPECT_EQ(hero->actionList.size(), 5u);
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "ActionCtrl: ActionConfig/hero: action agent.actionList[0]"));
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Warning, "ActionCtrl: ActionConfig/hero is not an action agent"));
}

TEST_F(ActionCtrlTest, DeadPooledInstancesAreDroppedAndFreshOnesSpawned) {
  auto hero = Hero("hero", "hero");
  ASSERT_TRUE(RunUntil([&] { return !hero->actionList.empty(); }));
  hero->gameObject().GetComponent<engine::Animator>()->speed = 0;
  // A linked effect stays on the character; destroyed there, the pool forgets it.
  hero->OnEffectEvent(10012);
  auto aura = Child(hero->transform(), "fx/aura");
  ASSERT_NE(aura, nullptr);
  engine::Destroy(aura->gameObjectPtr());
  RunFrames(1);
  EXPECT_EQ(Pool()->SpawnedCount("fx/aura"), 0);
  // A despawned instance destroyed while pooled is not handed out again.
  hero->OnEffectEvent(10006);
  RunFrames(20);
  ASSERT_EQ(Pool()->DespawnedCount("fx/slash"), 1);
  engine::Destroy(Child(Pool()->transform(), "fx/slash")->gameObjectPtr());
  RunFrames(1);
  hero->OnEffectEvent(10006);
  auto slash = Child(hero->transform(), "fx/slash");
  ASSERT_NE(slash, nullptr);
  EXPECT_FALSE(slash->gameObject().IsDestroyed());
  EXPECT_EQ(Pool()->SpawnedCount("fx/slash"), 1);
}

TEST_F(ActionCtrlTest, MovingEffectFliesToTheTargetAndGoesBackToThePoolOnArrival) {
  auto hero = Hero("hero", "hero");
  ASSERT_TRUE(RunUntil([&] { return !hero->actionList.empty(); }));
  hero->gameObject().GetComponent<engine::Animator>()->speed = 0;
  auto enemy = engine::GameObject::Create("enemy");
  enemy->transform().SetPosition(glm::vec3(10, 0, 0));
  hero->target = enemy;
  hero->duration = 0.5f;
  hero->OnEffectEvent(10011);
  auto bolt = Child(ActionCtrl::effectPoint()->transform(), "fx/bolt");
  ASSERT_NE(bolt, nullptr);
  EXPECT_EQ(bolt->localScale(), glm::vec3(1));
  const float before = glm::length(bolt->transform().position() - enemy->transform().position());
  RunFrames(2);
  // On its way: nearer the target, still out of the pool.
  EXPECT_LT(glm::length(bolt->transform().position() - enemy->transform().position()), before);
  EXPECT_EQ(Pool()->SpawnedCount("fx/bolt"), 1);
  ASSERT_TRUE(RunUntil([&] { return Pool()->SpawnedCount("fx/bolt") == 0; }));
  EXPECT_EQ(Pool()->DespawnedCount("fx/bolt"), 1);
}

}  // namespace

namespace {

TEST_F(ActionCtrlTest, ScriptsSetTheFieldsAndReadThePoolTheCharacterUses) {
  engine::GameObject::Create("hero")->AddComponent<engine::Animator>();
  Run("ctrl = AddAction('hero', 'hero', false) ctrl.target = EngineApi.GameObject.New('enemy') ctrl.duration = 2");
  auto ctrl = engine::GameObject::Find("hero")->GetComponent<ActionCtrl>();
  ASSERT_NE(ctrl, nullptr);
  EXPECT_EQ(ctrl->actionName, "hero");
  EXPECT_FALSE(ctrl->myself);
  EXPECT_FLOAT_EQ(ctrl->duration, 2);
  ASSERT_NE(ctrl->target.Lock(), nullptr);
  EXPECT_EQ(ctrl->target.Lock()->GetName(), "enemy");
  EXPECT_EQ(Eval<std::string>("ctrl.actionName .. tostring(ctrl.myself) .. ctrl.duration"), "herofalse2");
  RunFrames(1);
  EXPECT_TRUE(Eval<bool>("ctrl.effectSpawnPool ~= nil"));
  // A pool the scripts hand over is the one the character spawns from.
  auto own = engine::GameObject::Create("ownPool")->AddComponent<engine::SpawnPool>();
  own->SetPoolName("Own");
  Run("pool = ctrl.effectSpawnPool");
  EXPECT_EQ(Eval<std::string>("pool.poolName"), "Effect");
  ctrl->effectSpawnPool = own;
  Run("ownPool = ctrl.effectSpawnPool");
  ctrl->effectSpawnPool = {};
  Run("ctrl.effectSpawnPool = ownPool");
  EXPECT_EQ(ctrl->effectSpawnPool.Lock(), own);
}

}  // namespace

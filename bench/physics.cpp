// Characters walking on the physics world: 500 character controllers each moved every
// frame for 600 frames through the engine (components, frame loop, fixed steps) against
// the same Bullet world driven by a bare C++ loop doing the same sweeps and steps; the
// same with the game's own PlayerMoveCtrl on each character (its agent, animator with the
// Idle/Run/Jump controller, steered by the "Vertical" input axis) against the bare loop
// making the same straight walk; and the longest frame of 100 characters through the engine.
//   bench_physics   prints "ratio engine / bare" for both (target <= 1.20) and the counter
//                   longest_frame_ms of BM_LongestFrame100 (target < 4 ms)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "BenchRatio.h"
#include "engine/Engine.h"
#include "engine/base/Log.h"
#include "engine/physics/CharacterController.h"
#include "engine/physics/Collider.h"
#include "engine/frame/Input.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/Animator.h"
#include "engine/scene/AnimatorController.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/NavMeshAgent.h"
#include "presentation/PlayerMoveCtrl.h"

namespace {

constexpr int kFrames = 600;
constexpr float kDelta = 1.0f / 60.0f;
constexpr float kSpeed = 3.0f;

// Where character i stands and which way it walks in frame f: circles of their own.
glm::vec3 Start(int i) { return glm::vec3((i % 25) * 4.0f, 1.05f, (i / 25) * 4.0f); }
glm::vec3 Heading(int i, int frame) {
  const float a = 0.02f * frame + i;
  return glm::vec3(std::cos(a), 0, std::sin(a));
}
// PlayerMoveCtrl's walk with "Vertical" held and no camera: straight along +z.
glm::vec3 Straight(int, int) { return glm::vec3(0, 0, 1); }

// How a walker falls: the speed it keeps on the ground, its fall before the first move.
struct Fall {
  float grounded, start;
};
constexpr Fall kWalkerFall{-1.0f, -1.0f};
constexpr Fall kPlayerFall{0.0f, 0.0f};  // PlayerMoveCtrl: verticalSpeed 0 on the ground

const char* kHeroController = R"({
  "layer": "Base Layer",
  "parameters": [{"name": "bRun", "type": "bool", "default": false}],
  "defaultState": "Idle",
  "states": [{"name": "Idle", "length": 1.0}, {"name": "Run", "length": 0.8},
             {"name": "Jump", "length": 1.0, "loop": false}],
  "transitions": [
    {"from": "Idle", "to": "Run", "conditions": [{"parameter": "bRun", "value": true}]},
    {"from": "Run", "to": "Idle", "conditions": [{"parameter": "bRun", "value": false}]},
    {"from": "Jump", "to": "Idle", "exitTime": 1.0}]
})";

// The walking every game character does: along its heading, falling while in the air.
class Walker : public engine::Component {
 public:
  int index = 0;
  void Update() override {
    auto* controller = controller_.get();
    if (!controller) controller_ = gameObject().GetComponent<engine::CharacterController>(), controller = controller_.get();
    const glm::vec3 motion = (Heading(index, frame_++) * kSpeed + glm::vec3(0, fall_, 0)) * kDelta;
    const int flags = controller->Move(motion);
    fall_ = (flags & engine::CollidedBelow) ? -1.0f : fall_ - 10.0f * kDelta;
  }

 private:
  std::shared_ptr<engine::CharacterController> controller_;
  int frame_ = 0;
  float fall_ = -1.0f;
};

// The ground and the characters; `player` gives each the game's PlayerMoveCtrl (with its
// agent and its model's animator) in place of the plain walker.
void EngineScene(int characters, bool player = false) {
  engine::Engine::Reset();
  auto ground = engine::GameObject::Create("ground");
  ground->transform().SetPosition({50, -0.5f, 50});
  ground->AddComponent<engine::Collider>()->SetShape(engine::ColliderShape::Box({400, 1, 400}));
  std::shared_ptr<const engine::AnimatorController> controller;
  if (player) controller = engine::AnimatorController::Parse(kHeroController);
  for (int i = 0; i < characters; ++i) {
    auto go = engine::GameObject::Create("hero");
    go->transform().SetPosition(Start(i));
    go->AddComponent<engine::CharacterController>();
    if (!player) {
      go->AddComponent<Walker>()->index = i;
      continue;
    }
    go->AddComponent<engine::NavMeshAgent>()->speed = kSpeed;
    auto model = engine::GameObject::Create("model");
    model->transform().SetParent(&go->transform(), false);
    model->AddComponent<engine::Animator>()->SetController(controller);
    go->AddComponent<PlayerMoveCtrl>();
  }
  engine::Engine::Instance().SetFakeDeltaTime(kDelta);
}

void BM_EngineControllers500(benchmark::State& state) {
  engine::Log::SetEchoToStderr(false);
  for (auto _ : state) {
    state.PauseTiming();
    EngineScene(500);
    state.ResumeTiming();
    engine::Engine::Instance().RunFrames(kFrames);
  }
  engine::Engine::Reset();
}

void BM_PlayerMoveCtrl500(benchmark::State& state) {
  engine::Log::SetEchoToStderr(false);
  for (auto _ : state) {
    state.PauseTiming();
    EngineScene(500, true);
    engine::Input::InjectAxis("Vertical", 1);
    state.ResumeTiming();
    engine::Engine::Instance().RunFrames(kFrames);
  }
  engine::Engine::Reset();
}

// The same world in Bullet alone, moved by the same sweeps, stepped at the same rate.
struct Sweep : btCollisionWorld::ClosestConvexResultCallback {
  const btCollisionObject* self;
  btVector3 direction;
  Sweep(const btCollisionObject* self, const btVector3& from, const btVector3& to, const btVector3& direction)
      : ClosestConvexResultCallback(from, to), self(self), direction(direction) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return proxy->m_clientObject != self && ClosestConvexResultCallback::needsCollision(proxy);
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool world) override {
    if (r.m_hitNormalLocal.dot(direction) > -1e-4f) return 1;
    return ClosestConvexResultCallback::addSingleResult(r, world);
  }
};

void BareBullet500(benchmark::State& state, glm::vec3 (*heading)(int, int), Fall falling) {
  for (auto _ : state) {
    state.PauseTiming();
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    auto world = std::make_unique<btDiscreteDynamicsWorld>(&dispatcher, &broadphase, &solver, &configuration);
    btBoxShape groundShape(btVector3(200, 0.5f, 200));
    btCollisionObject ground;
    ground.setCollisionShape(&groundShape);
    ground.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(50, -0.5f, 50)));
    world->addCollisionObject(&ground, btBroadphaseProxy::StaticFilter,
                              btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    btCapsuleShape capsule(0.5f, 1.0f);
    std::vector<std::unique_ptr<btCollisionObject>> bodies;
    std::vector<float> fall(500, falling.start);
    for (int i = 0; i < 500; ++i) {
      auto o = std::make_unique<btCollisionObject>();
      o->setCollisionShape(&capsule);
      o->setCollisionFlags(o->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
      const glm::vec3 s = Start(i);
      o->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(s.x, s.y, s.z)));
      // Filed as the engine files a controller (see CharacterController::AddTo).
      world->addCollisionObject(o.get(), btBroadphaseProxy::CharacterFilter,
                                btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter ^
                                    btBroadphaseProxy::CharacterFilter);
      bodies.push_back(std::move(o));
    }
    state.ResumeTiming();
    double pending = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
      for (int i = 0; i < 500; ++i) {
        btCollisionObject* o = bodies[static_cast<size_t>(i)].get();
        const glm::vec3 m = (heading(i, frame) * kSpeed + glm::vec3(0, fall[static_cast<size_t>(i)], 0)) * kDelta;
        btVector3 position = o->getWorldTransform().getOrigin();
        btVector3 remaining(m.x, m.y, m.z);
        bool below = false;
        for (int slide = 0; slide < 4 && remaining.length2() > 1e-12f; ++slide) {
          const btScalar length = remaining.length();
          const btVector3 direction = remaining / length;
          btTransform from(btQuaternion::getIdentity(), position), to(btQuaternion::getIdentity(), position + remaining);
          Sweep hit(o, position, position + remaining, direction);
          world->convexSweepTest(&capsule, from, to, hit);
          if (!hit.hasHit()) {
            position += remaining;
            break;
          }
          btVector3 normal = hit.m_hitNormalWorld.normalized();
          below = below || normal.y() >= 0.7071f;
          const btScalar travel = std::max<btScalar>(0, hit.m_closestHitFraction * length - 0.01f);
          position += direction * travel;
          const btVector3 left = direction * (length - travel);
          remaining = left - normal * left.dot(normal);
        }
        o->getWorldTransform().setOrigin(position);
        world->updateSingleAabb(o);
        fall[static_cast<size_t>(i)] = below ? falling.grounded : fall[static_cast<size_t>(i)] - 10.0f * kDelta;
      }
      pending += kDelta;
      while (pending >= engine::PhysicsWorld::kFixedStep) {
        pending -= engine::PhysicsWorld::kFixedStep;
        world->stepSimulation(static_cast<btScalar>(engine::PhysicsWorld::kFixedStep), 0);
      }
    }
    state.PauseTiming();
    for (auto& o : bodies) world->removeCollisionObject(o.get());
    world->removeCollisionObject(&ground);
    world.reset();
    state.ResumeTiming();
  }
}

void BM_BareBullet500(benchmark::State& state) { BareBullet500(state, Heading, kWalkerFall); }
void BM_BareBulletStraight500(benchmark::State& state) { BareBullet500(state, Straight, kPlayerFall); }

void BM_LongestFrame100(benchmark::State& state) {
  engine::Log::SetEchoToStderr(false);
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    EngineScene(100);
    state.ResumeTiming();
    for (int f = 0; f < kFrames; ++f) {
      auto start = std::chrono::steady_clock::now();
      engine::Engine::Instance().RunFrames(1);
      longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  state.counters["longest_frame_ms"] = longest;
  engine::Engine::Reset();
}

BENCHMARK(BM_EngineControllers500)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareBullet500)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlayerMoveCtrl500)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareBulletStraight500)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LongestFrame100)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatio(reporter, "BM_EngineControllers500/min_time:2.000", "BM_BareBullet500/min_time:2.000", 1.20);
  PrintRatio(reporter, "BM_PlayerMoveCtrl500/min_time:2.000", "BM_BareBulletStraight500/min_time:2.000", 1.20);
  benchmark::Shutdown();
  return 0;
}

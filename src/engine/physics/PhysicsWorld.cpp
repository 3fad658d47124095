#include "engine/physics/PhysicsWorld.h"

#include <algorithm>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletDynamicsCommon.h>

#include "engine/base/ProcessState.h"
#include "engine/physics/PhysicsBody.h"

namespace engine {

struct PhysicsWorld::Impl {
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
  btGhostPairCallback ghostPairs;  // keeps the triggers' overlap lists
  std::vector<PhysicsBody*> bodies;  // in the order they joined: the order of every pass
  double pending = 0;                // frame time not yet stepped
  uint64_t steps = 0;
  uint64_t removals = 0;             // bodies that left: a pass's copy may be stale

  Impl() {
    world.setGravity(btVector3(0, -9.81f, 0));
    broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostPairs);
  }
  ~Impl() {
    // Bodies still here belong to components that outlive the world: they leave it now.
    for (PhysicsBody* body : bodies) Orphan(*body, world);
  }
};

void PhysicsWorld::Orphan(PhysicsBody& body, btDiscreteDynamicsWorld& world) {
  world.removeCollisionObject(body.object_.get());
  body.inWorld_ = false;
  body.worldImpl_.reset();
}

void PhysicsWorld::Join(PhysicsBody& body) {
  auto impl = Instance().impl_;
  body.PlaceFromTransform();
  body.AddTo(impl->world);
  impl->bodies.push_back(&body);
  body.worldImpl_ = impl;
  body.inWorld_ = true;
}

void PhysicsWorld::Leave(PhysicsBody& body) {
  body.inWorld_ = false;
  if (auto impl = body.worldImpl_.lock()) {
    body.RemoveFrom(impl->world);
    std::erase(impl->bodies, &body);
    ++impl->removals;
  }
  body.worldImpl_.reset();
}

btDiscreteDynamicsWorld* PhysicsWorld::WorldOf(const PhysicsBody& body) {
  auto impl = body.worldImpl_.lock();
  return impl ? &impl->world : nullptr;
}

PhysicsWorld::PhysicsWorld() : impl_(std::make_shared<Impl>()) {}
PhysicsWorld::~PhysicsWorld() = default;

PhysicsWorld& PhysicsWorld::Instance() { return ProcessState::Get<PhysicsWorld>(); }

void PhysicsWorld::Reset() {
  auto old = std::move(impl_);
  impl_ = std::make_shared<Impl>();
  old.reset();
}

btDiscreteDynamicsWorld& PhysicsWorld::bullet() { return impl_->world; }
size_t PhysicsWorld::bodyCount() const { return impl_->bodies.size(); }
uint64_t PhysicsWorld::stepCount() const { return impl_->steps; }

glm::vec3 PhysicsWorld::gravity() const {
  btVector3 g = impl_->world.getGravity();
  return {g.x(), g.y(), g.z()};
}

void PhysicsWorld::SetGravity(const glm::vec3& g) { impl_->world.setGravity(btVector3(g.x, g.y, g.z)); }

int PhysicsWorld::Advance(double deltaTime) {
  Impl& impl = *impl_;
  if (deltaTime > 0) impl.pending += deltaTime;
  int ran = 0;
  // A little slack so that frame times summing to a whole step are not a rounding short.
  constexpr double kSlack = 1e-9;
  while (impl.pending + kSlack >= kFixedStep && ran < kMaxStepsPerFrame) {
    impl.pending -= kFixedStep;
    Step();
    ++ran;
  }
  // Time beyond what one frame may step is dropped (a stall must not snowball).
  impl.pending = std::min(impl.pending, kFixedStep);
  return ran;
}

void PhysicsWorld::Step() {
  auto keep = impl_;  // a handler may reset the world
  Impl& impl = *keep;
  // Passes run over a copy: a component may leave the world in a handler (then the
  // bodies left are looked up before each call).
  std::vector<PhysicsBody*> bodies;
  auto each = [&](auto&& f) {
    bodies = impl.bodies;
    const uint64_t removals = impl.removals;
    for (PhysicsBody* body : bodies)
      if (impl.removals == removals || std::find(impl.bodies.begin(), impl.bodies.end(), body) != impl.bodies.end())
        f(*body);
  };
  each([](PhysicsBody& b) { b.BeforeStep(); });
  impl.world.stepSimulation(static_cast<btScalar>(kFixedStep), 0, static_cast<btScalar>(kFixedStep));
  ++impl.steps;
  each([](PhysicsBody& b) { b.AfterStep(); });
  each([&](PhysicsBody& b) { b.CollectContacts(impl.world); });
  each([](PhysicsBody& b) { b.ReportContacts(); });
}

}  // namespace engine

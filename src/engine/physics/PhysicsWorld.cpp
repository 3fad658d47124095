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
  uint64_t removals = 0;             // bodies that left: a pass's copy may be stale

  Impl() {
    world.setGravity(btVector3(kDefaultGravity.x, kDefaultGravity.y, kDefaultGravity.z));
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
  auto impl = Instance().Made();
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

PhysicsWorld::PhysicsWorld() = default;
PhysicsWorld::~PhysicsWorld() = default;

PhysicsWorld& PhysicsWorld::Instance() { return ProcessState::Get<PhysicsWorld>(); }

const std::shared_ptr<PhysicsWorld::Impl>& PhysicsWorld::Made() {
  if (!impl_) impl_ = std::make_shared<Impl>();
  return impl_;
}

void PhysicsWorld::Reset() {
  auto old = std::move(impl_);
  pending_ = 0;
  steps_ = 0;
  old.reset();
}

bool PhysicsWorld::made() const { return impl_ != nullptr; }
btDiscreteDynamicsWorld& PhysicsWorld::bullet() { return Made()->world; }
size_t PhysicsWorld::bodyCount() const { return impl_ ? impl_->bodies.size() : 0; }
uint64_t PhysicsWorld::stepCount() const { return steps_; }

glm::vec3 PhysicsWorld::gravity() const {
  if (!impl_) return kDefaultGravity;
  btVector3 g = impl_->world.getGravity();
  return {g.x(), g.y(), g.z()};
}

void PhysicsWorld::SetGravity(const glm::vec3& g) { Made()->world.setGravity(btVector3(g.x, g.y, g.z)); }

int PhysicsWorld::Advance(double deltaTime) {
  if (deltaTime > 0) pending_ += deltaTime;
  int ran = 0;
  // A little slack so that frame times summing to a whole step are not a rounding short.
  constexpr double kSlack = 1e-9;
  while (pending_ + kSlack >= kFixedStep && ran < kMaxStepsPerFrame) {
    pending_ -= kFixedStep;
    Step();
    ++ran;
  }
  // Time beyond what one frame may step is dropped (a stall must not snowball).
  pending_ = std::min(pending_, kFixedStep);
  return ran;
}

void PhysicsWorld::Step() {
  ++steps_;
  auto keep = impl_;  // a handler may reset the world
  if (!keep) return;  // no body has joined yet: nothing to step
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
  each([](PhysicsBody& b) { b.AfterStep(); });
  each([&](PhysicsBody& b) { b.CollectContacts(impl.world); });
  each([](PhysicsBody& b) { b.ReportContacts(); });
}

}  // namespace engine

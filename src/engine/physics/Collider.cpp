/*
 * Gives a body a solid collision object or a ghost object, and turns the ghost's overlaps into
 * enter and exit reports. CollectContacts narrows the overlaps down to real contacts, compares
 * them with inside_ from the pass before, and fills entered_ and left_. ReportContacts must come
 * after it and empties those two lists into the handlers, so no handler runs while the overlap
 * list is being walked. Objects are held as handles and locked at each use, since they may be
 * destroyed in between.
 */
#include "engine/physics/Collider.h"

#include <algorithm>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletDynamicsCommon.h>

#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/scene/GameObject.h"

namespace engine {

namespace {

struct AnyContact : btCollisionWorld::ContactResultCallback {
  bool touching = false;
  btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper*, int, int,
                           const btCollisionObjectWrapper*, int, int) override {
    // Bullet can also report points that are near but still apart, with a positive distance: 0.01
    // is a gap, -0.02 an overlap.
    if (point.getDistance() <= 0) touching = true;
    return 0;
  }
};

uint64_t IdOf(const Handle<GameObject>& h) {
  auto p = h.Lock();
  return p ? p->GetInstanceID() : 0;
}

}  // namespace

void Collider::SetShape(ColliderShape shape, bool isTrigger) {
  // Built before any member changes, so a shape that throws leaves the earlier body and its
  // contacts as they were.
  BulletShape built = BuildBulletShape(shape);
  std::unique_ptr<btCollisionObject> object;
  if (isTrigger) {
    object = std::make_unique<btPairCachingGhostObject>();
    object->setCollisionFlags(object->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
  } else {
    object = std::make_unique<btCollisionObject>();
  }
  isTrigger_ = isTrigger;
  // The new shape starts with nothing inside: an object still in touch is reported as entering
  // again, with no exit for the old shape.
  inside_.clear();
  SetBody(std::move(shape), std::move(built), std::move(object));
}

// Fixed colliders meet everything but each other; triggers meet what moves (character
// controllers, rigid bodies), neither fixed colliders nor other triggers.
void Collider::AddTo(btDiscreteDynamicsWorld& world) {
  using P = btBroadphaseProxy;
  if (isTrigger_) world.addCollisionObject(object_.get(), P::SensorTrigger, P::AllFilter ^ P::StaticFilter ^ P::SensorTrigger);
  else world.addCollisionObject(object_.get(), P::StaticFilter, P::AllFilter ^ P::StaticFilter);
}

void Collider::SetTriggerHandlers(ContactHandler onEnter, ContactHandler onExit) {
  onEnter_ = std::move(onEnter);
  onExit_ = std::move(onExit);
}

std::vector<std::shared_ptr<GameObject>> Collider::touching() const {
  std::vector<std::shared_ptr<GameObject>> out;
  for (auto& h : inside_)
    if (auto p = h.Lock()) out.push_back(std::move(p));
  return out;
}

void Collider::CollectContacts(btDiscreteDynamicsWorld& world) {
  if (!isTrigger_ || !object_) return;
  // The cast holds because SetShape creates a ghost object whenever it sets isTrigger_.
  auto* ghost = static_cast<btPairCachingGhostObject*>(object_.get());
  std::vector<std::shared_ptr<GameObject>> now;
  for (int i = 0; i < ghost->getNumOverlappingObjects(); ++i) {
    btCollisionObject* other = ghost->getOverlappingObject(i);
    PhysicsBody* body = PhysicsBody::Of(other);
    if (!body || body == this || (other->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE)) continue;
    // The ghost's list comes from bounding boxes alone, so each pair is tested again with the
    // exact shapes.
    AnyContact contact;
    world.contactPairTest(ghost, other, contact);
    if (contact.touching) now.push_back(body->gameObjectPtr());
  }
  // The order serves both the removal of duplicates and the binary search below. Ids 7, 3, 7 (one
  // object with two bodies) sort to 3, 7, 7 and leave 3, 7.
  auto byId = [](const auto& a, const auto& b) { return a->GetInstanceID() < b->GetInstanceID(); };
  std::sort(now.begin(), now.end(), byId);
  now.erase(std::unique(now.begin(), now.end()), now.end());

  std::vector<Handle<GameObject>> next(now.begin(), now.end());
  // With 3 and 5 inside before and 5 and 8 touching now, 8 goes to entered_, 3 to left_, and
  // inside_ becomes 5 and 8.
  entered_.clear();
  left_.clear();
  for (auto& p : now)
    if (std::none_of(inside_.begin(), inside_.end(), [&](auto& h) { return IdOf(h) == p->GetInstanceID(); }))
      entered_.emplace_back(p);
  for (auto& h : inside_) {
    auto p = h.Lock();
    if (p && !std::binary_search(now.begin(), now.end(), p, byId)) left_.push_back(h);
  }
  // Replaced last, as both comparisons need the previous set.
  inside_ = std::move(next);
}

void Collider::ReportContacts() {
  auto report = [this](std::vector<Handle<GameObject>>& list, const ContactHandler& handler, const char* what) {
    // Taken out even when no handler is set, so old events do not wait for one set later.
    auto events = std::move(list);
    list.clear();
    if (!handler) return;
    for (auto& h : events) {
      auto other = h.Lock();
      // Checked for each event, because the handler just run may have destroyed the other object
      // or this trigger.
      if (!other || IsDestroyed()) continue;
      try {
        handler(*other);
      } catch (const std::exception& e) {
        Log::Error(Format("Trigger {0}: the {1} handler failed: {2}", GetName(), what, e.what()));
      }
    }
  };
  // Both are copied before the first report, so an exit handler set by an enter handler takes
  // effect from the next call.
  auto onEnter = onEnter_;  // a handler may replace the handlers
  auto onExit = onExit_;
  report(entered_, onEnter, "enter");
  report(left_, onExit, "exit");
}

}  // namespace engine

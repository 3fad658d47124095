#pragma once
// A fixed collider (solid, stays where its Transform puts it) or a trigger volume that
// reports the objects whose bodies begin and end touching it. A trigger reports after
// the physics step in which the contact began or ended, to the handlers its owner set,
// in the order of the other objects' creation; an object counts once however many
// bodies it has. Other triggers are not reported; an object destroyed while inside
// leaves without a report.
#include <functional>
#include <memory>
#include <vector>

#include "engine/physics/PhysicsBody.h"

namespace engine {

class GameObject;

class Collider : public PhysicsBody {
 public:
  const char* TypeName() const override { return "Collider"; }
  // Builds the body from `shape` (replacing any earlier one); throws
  // std::invalid_argument for a shape that cannot be built.
  void SetShape(ColliderShape shape, bool isTrigger = false);
  bool isTrigger() const { return isTrigger_; }

  using ContactHandler = std::function<void(GameObject& other)>;
  void SetTriggerHandlers(ContactHandler onEnter, ContactHandler onExit);
  // The objects touching the trigger after the last step, in creation order.
  std::vector<std::shared_ptr<GameObject>> touching() const;

 protected:
  void AddTo(btDiscreteDynamicsWorld& world) override;
  void CollectContacts(btDiscreteDynamicsWorld& world) override;
  void ReportContacts() override;

 private:
  bool isTrigger_ = false;
  ContactHandler onEnter_, onExit_;
  std::vector<Handle<GameObject>> inside_;  // by instance id
  std::vector<Handle<GameObject>> entered_, left_;
};

}  // namespace engine

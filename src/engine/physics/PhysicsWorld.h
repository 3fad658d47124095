#pragma once
// The physics world of the process (Bullet): one per process, a ProcessState piece made
// anew by Engine::Reset. The engine advances it once per frame by the scaled frame
// time, in fixed steps of kFixedStep seconds (at most kMaxStepsPerFrame per frame; time
// left over waits for the next frame), so the same frames give the same positions on
// every run. Each step: static bodies, triggers and character controllers take their
// place from their Transforms, Bullet steps, dynamic bodies write their place back,
// then the triggers report the contacts that began and ended. The Bullet world itself is
// made when the first body joins (or a caller asks for it): a process without physics
// keeps its step count but never allocates Bullet's pools. Game thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

class btDiscreteDynamicsWorld;

namespace engine {

class PhysicsBody;

class PhysicsWorld {
 public:
  static constexpr double kFixedStep = 1.0 / 50.0;
  static constexpr int kMaxStepsPerFrame = 8;
  static constexpr glm::vec3 kDefaultGravity{0.0f, -9.81f, 0.0f};

  PhysicsWorld();
  ~PhysicsWorld();
  static PhysicsWorld& Instance();

  // Runs the fixed steps that `deltaTime` more seconds make due; returns how many ran.
  int Advance(double deltaTime);
  // One fixed step (Advance calls it; tests may too).
  void Step();
  uint64_t stepCount() const;

  glm::vec3 gravity() const;
  void SetGravity(const glm::vec3& g);

  // The Bullet world, for queries (the bodies' components add and remove themselves).
  btDiscreteDynamicsWorld& bullet();
  size_t bodyCount() const;
  // Whether the Bullet world has been made.
  bool made() const;

  // A fresh, empty world (made again when needed); bodies of the old one are taken out of it and keep their
  // Bullet objects until their components go.
  void Reset();

 private:
  friend class PhysicsBody;
  struct Impl;
  static void Orphan(PhysicsBody& body, btDiscreteDynamicsWorld& world);
  // A body joins this process's world / leaves the world it is in.
  static void Join(PhysicsBody& body);
  static void Leave(PhysicsBody& body);
  static btDiscreteDynamicsWorld* WorldOf(const PhysicsBody& body);
  const std::shared_ptr<Impl>& Made();
  std::shared_ptr<Impl> impl_;
  double pending_ = 0;  // frame time not yet stepped
  uint64_t steps_ = 0;
};

}  // namespace engine

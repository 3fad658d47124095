// The physics world on Bullet: fixed steps, character moves and their collision flags,
// triggers, rigid bodies and explosion forces, bodies owned by scene objects.
#include <cmath>
#include <stdexcept>

#include "EngineTestSupport.h"
#include "engine/Engine.h"
#include "engine/physics/CharacterController.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"

using namespace engine;

namespace {

// Shared builders for the physics tests. Positions and sizes are in world units with y up. The
// tests often drop the pointer a builder returns and still collide with the object, so the scene
// keeps it alive until Destroy or a reset.
class PhysicsTest : public enginetest::EngineTest {
 protected:
  // A fixed box whose top face is at y = top.
  std::shared_ptr<GameObject> Block(const std::string& name, glm::vec3 centre, glm::vec3 size) {
    // The size is the full extent, not the half extent: a block centred at x = 2 and 1 wide has
    // its face at 2 - 0.5 = 1.5. The top is at centre.y + size.y / 2.
    auto go = GameObject::Create(name);
    go->transform().SetPosition(centre);
    go->AddComponent<Collider>()->SetShape(ColliderShape::Box(size));
    return go;
  }
  // A slab 1 thick centred at y = -0.5 puts the walking surface exactly at y = 0, which the
  // expected heights in the tests rely on.
  std::shared_ptr<GameObject> Ground() { return Block("ground", {0, -0.5f, 0}, {100, 1, 100}); }
  // A default controller (radius 0.5, height 2) whose feet are at `feet`.
  std::shared_ptr<CharacterController> Walker(glm::vec3 feet, const std::string& name = "hero") {
    auto go = GameObject::Create(name);
    // The transform holds the capsule's centre, so the feet are raised by half the default height,
    // 2 / 2 = 1. Expected y values below are therefore centre heights, not foot heights.
    go->transform().SetPosition(feet + glm::vec3(0, 1, 0));
    return go->AddComponent<CharacterController>();
  }
};

// The feet start 0.5 above the ground and the move asks for 1 down, so the ground must cut it
// short.
TEST_F(PhysicsTest, FallingMoveLandsOnTheGroundAndReportsContactBelow) {
  Ground();
  auto hero = Walker({0, 0.5f, 0});
  // Flags are compared whole, not masked, so a stray side contact on flat ground would fail as
  // well.
  EXPECT_EQ(hero->Move({0, -1, 0}), CollidedBelow);
  EXPECT_TRUE(hero->isGrounded());
  // The capsule's centre rests one half height above the ground, less than a skin away.
  EXPECT_NEAR(hero->transform().position().y, 1.0f, 0.02f);
  // Walking with a little gravity keeps it grounded and on the surface.
  for (int i = 0; i < 30; ++i) EXPECT_EQ(hero->Move({0.1f, -0.05f, 0}), CollidedBelow) << i;
  // Thirty moves of 0.1 add up to 3.0. The tight tolerance shows that pressing down on the ground
  // takes nothing from the sideways part of a move.
  EXPECT_NEAR(hero->transform().position().x, 3.0f, 1e-3f);
  EXPECT_NEAR(hero->transform().position().y, 1.0f, 0.02f);
  // A move up in the air touches nothing.
  EXPECT_EQ(hero->Move({0, 0.5f, 0}), CollidedNone);
  // The grounded state follows the latest Move: one move without contact below clears it.
  EXPECT_FALSE(hero->isGrounded());
}

TEST_F(PhysicsTest, MoveIntoAWallStopsAtItSlidesAlongItAndReportsSides) {
  Ground();
  Block("wall", {2, 1, 0}, {1, 2, 20});  // its face at x = 1.5
  auto hero = Walker({0, 0, 0});
  // Replaces the position set by Walker. A centre at 1.02 leaves the feet 0.02 above the ground,
  // so this level move can touch only the wall and the flags must be exactly CollidedSides.
  hero->transform().SetPosition({0, 1.02f, 0});
  // The path runs diagonally into the face at x = 1.5. The x part is cut at 1.5 - 0.5 = 1.0, while
  // the z part of 2 has to survive the contact.
  int flags = hero->Move({3, 0, 2});
  EXPECT_EQ(flags, CollidedSides);
  glm::vec3 p = hero->transform().position();
  EXPECT_NEAR(p.x, 1.0f, 0.02f);  // radius 0.5 short of the face
  EXPECT_NEAR(p.z, 2.0f, 0.05f);  // the part along the wall is kept
}

TEST_F(PhysicsTest, MoveUpIntoACeilingReportsAbove) {
  Block("ceiling", {0, 4.5f, 0}, {10, 1, 10});  // underside at y = 4
  auto hero = Walker({0, 0, 0});
  // There is no ground here and the character does not fall, because Move applies just the given
  // displacement. The head stops at y = 4, so the centre ends half a height lower, at 3.
  EXPECT_EQ(hero->Move({0, 5, 0}), CollidedAbove);
  EXPECT_NEAR(hero->transform().position().y, 3.0f, 0.02f);
}

TEST_F(PhysicsTest, TriangleMeshGroundCarriesTheCharacter) {
  auto floor = GameObject::Create("floor");
  // Two triangles share the diagonal from corner 0 to corner 2. Both are wound so that their
  // normals point up, towards the character.
  floor->AddComponent<Collider>()->SetShape(
      ColliderShape::Mesh({{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}}, {0, 2, 1, 0, 3, 2}));
  // The point x = 1, z = 1 lies right on the shared diagonal, so this also checks that the
  // character does not slip through the seam between the triangles.
  auto hero = Walker({1, 0.3f, 1});
  EXPECT_EQ(hero->Move({0, -2, 0}), CollidedBelow);
  EXPECT_NEAR(hero->transform().position().y, 1.0f, 0.02f);
}

// SetShape has to throw before a body is made, so that a refused shape leaves nothing behind in
// the world.
TEST_F(PhysicsTest, ShapesThatCannotBeBuiltAreRefused) {
  auto go = GameObject::Create("bad");
  auto collider = go->AddComponent<Collider>();
  // A box needs a positive size on each axis; one flat side is enough to refuse it.
  EXPECT_THROW(collider->SetShape(ColliderShape::Box({1, 0, 1})), std::invalid_argument);
  EXPECT_THROW(collider->SetShape(ColliderShape::Sphere(-1)), std::invalid_argument);
  // With radius 1 the two round ends alone take up 2, more than the height of 1.
  EXPECT_THROW(collider->SetShape(ColliderShape::Capsule(1, 1)), std::invalid_argument);
  // The index 1 names a vertex that a mesh of one vertex does not have.
  EXPECT_THROW(collider->SetShape(ColliderShape::Mesh({{0, 0, 0}}, {0, 0, 1})), std::invalid_argument);
  // Two indices do not make a whole triangle.
  EXPECT_THROW(collider->SetShape(ColliderShape::Mesh({{0, 0, 0}}, {0, 0})), std::invalid_argument);
  // The sphere is valid here; it is the negative mass that is refused.
  EXPECT_THROW(go->AddComponent<Rigidbody>()->SetShape(ColliderShape::Sphere(1), -2), std::invalid_argument);
  EXPECT_FALSE(collider->hasBody());
  EXPECT_EQ(PhysicsWorld::Instance().bodyCount(), 0u);
}

// Steps depend on elapsed engine time, not on the number of frames. Sixty frames of 1/60 s make 1
// s, or 50 steps of 0.02 s, so the time left over from a frame must be carried to the next one.
TEST_F(PhysicsTest, WorldStepsAtAFixedRateOfEngineTime) {
  eng().SetFakeDeltaTime(1.0 / 60.0);
  eng().RunFrames(60);
  EXPECT_EQ(PhysicsWorld::Instance().stepCount(), 50u);
  eng().SetFakeDeltaTime(1.0 / 25.0);
  // Ten frames of 0.04 s make 0.4 s, which is 20 more steps: 50 + 20 = 70. Here a single frame has
  // to run two steps.
  eng().RunFrames(10);
  EXPECT_EQ(PhysicsWorld::Instance().stepCount(), 70u);
}

TEST_F(PhysicsTest, TriggerReportsEnterOnceAndExitOnceToItsHandlers) {
  Ground();
  auto zone = GameObject::Create("zone");
  zone->transform().SetPosition({5, 1, 0});
  auto trigger = zone->AddComponent<Collider>();
  // The second argument makes the shape a trigger. The box spans x = 4 to 6, so a character of
  // radius 0.5 overlaps it from about x = 3.5 to 6.5.
  trigger->SetShape(ColliderShape::Box({2, 2, 2}), true);
  std::vector<std::string> seen;
  trigger->SetTriggerHandlers([&](GameObject& o) { seen.push_back("enter " + o.GetName()); },
                              [&](GameObject& o) { seen.push_back("exit " + o.GetName()); });
  auto hero = Walker({0, 0.01f, 0});
  // One frame then runs one physics step, so overlaps are looked at after each small move.
  eng().SetFakeDeltaTime(PhysicsWorld::kFixedStep);
  for (int i = 0; i < 100; ++i) {
    hero->Move({0.1f, -0.01f, 0});  // passes through: a trigger stops nothing
    eng().RunFrames(1);
    // After 51 moves the hero is at x = 5.1, well inside the zone.
    if (i == 50) {
      ASSERT_EQ(trigger->touching().size(), 1u);
      EXPECT_EQ(trigger->touching()[0]->GetName(), "hero");
    }
  }
  // A hundred moves of 0.1 reach the full 10.0, so the trigger took nothing from them.
  EXPECT_NEAR(hero->transform().position().x, 10.0f, 1e-3f);
  // Staying inside for many steps adds no further entries. The ground, whose top touches the
  // bottom of the zone at y = 0, is not reported either.
  EXPECT_EQ(seen, (std::vector<std::string>{"enter hero", "exit hero"}));
}

TEST_F(PhysicsTest, ObjectDestroyedInsideATriggerLeavesWithoutAReport) {
  auto zone = GameObject::Create("zone");
  auto trigger = zone->AddComponent<Collider>();
  trigger->SetShape(ColliderShape::Sphere(3), true);
  int enters = 0, exits = 0;
  trigger->SetTriggerHandlers([&](GameObject&) { ++enters; }, [&](GameObject&) { ++exits; });
  // Feet at y = -1 put the centre at the origin, the middle of the sphere, so the overlap exists
  // from the first step.
  auto hero = Walker({0, -1, 0});
  eng().RunFrames(5);
  EXPECT_EQ(enters, 1);
  // The local pointer still holds the controller after this. Leaving the trigger must therefore
  // depend on Destroy and not on the last reference going away.
  Destroy(hero->gameObjectPtr());
  eng().RunFrames(5);
  // The destroyed object is dropped from the touching list without a call to the exit handler, so
  // handlers are not given a dead object.
  EXPECT_EQ(exits, 0);
  EXPECT_TRUE(trigger->touching().empty());
}

TEST_F(PhysicsTest, DestroyingAnObjectTakesItsBodyOutOfTheWorld) {
  Ground();
  auto wall = Block("wall", {2, 1, 0}, {1, 2, 20});
  auto hero = Walker({0, 0.02f, 0});
  // Ground, wall and hero: a character controller counts as a body too.
  EXPECT_EQ(PhysicsWorld::Instance().bodyCount(), 3u);
  Destroy(wall);
  // A frame runs between Destroy and the checks, so that the destruction has taken effect when the
  // bodies are counted.
  eng().RunFrames(1);
  EXPECT_EQ(PhysicsWorld::Instance().bodyCount(), 2u);
  // The path crosses x = 1.5 to 2.5, where the wall stood. The feet are 0.02 above the ground, so
  // no contact at all is expected.
  EXPECT_EQ(hero->Move({4, 0, 0}), CollidedNone);
  EXPECT_NEAR(hero->transform().position().x, 4.0f, 1e-4f);
  // A disabled controller is out of the world: it does not move.
  hero->SetEnabled(false);
  // Just the ground is left. Disabling takes the controller out at once, without a frame in
  // between.
  EXPECT_EQ(PhysicsWorld::Instance().bodyCount(), 1u);
  EXPECT_EQ(hero->Move({1, 0, 0}), CollidedNone);
  EXPECT_NEAR(hero->transform().position().x, 4.0f, 1e-4f);
}

TEST_F(PhysicsTest, RigidBodyFallsAndComesToRestOnTheGround) {
  Ground();
  auto crate = GameObject::Create("crate");
  crate->transform().SetPosition({0, 5, 0});
  crate->AddComponent<Rigidbody>()->SetShape(ColliderShape::Box({1, 1, 1}), 2.0f);
  eng().SetFakeDeltaTime(PhysicsWorld::kFixedStep);
  // Twenty steps of 0.02 s are 0.4 s of falling, enough to drop more than half a unit from y = 5.
  eng().RunFrames(20);
  EXPECT_LT(crate->transform().position().y, 4.5f);
  eng().RunFrames(200);
  // A cube of side 1 rests with its centre at 0.5. The tolerance leaves room for the small gap or
  // overlap the solver keeps at rest.
  EXPECT_NEAR(crate->transform().position().y, 0.5f, 0.05f);
}

TEST_F(PhysicsTest, ExplosionPushesBodiesAwayWithinItsRadiusOnly) {
  // Without gravity, whatever velocity a body has after the step comes from the explosion alone.
  PhysicsWorld::Instance().SetGravity({0, 0, 0});
  auto make = [&](const std::string& name, glm::vec3 at) {
    auto go = GameObject::Create(name);
    go->transform().SetPosition(at);
    auto body = go->AddComponent<Rigidbody>();
    body->SetShape(ColliderShape::Sphere(0.5f), 1.0f);
    return body;
  };
  auto near = make("near", {2, 0, 0});
  auto middle = make("middle", {0, 0, 4});
  auto far = make("far", {-20, 0, 0});
  // The falloff is 1 - distance / radius, measured to the body's centre: 1 - 2/8 = 0.75 and 1 -
  // 4/8 = 0.5, a ratio of 1.5. The third body, 20 units away, is beyond the radius of 8. The
  // forces show up as velocity once the world steps.
  for (auto& b : {near, middle, far}) b->AddExplosionForce(1000, {0, 0, 0}, 8, 0);
  PhysicsWorld::Instance().Step();
  EXPECT_GT(near->velocity().x, 0);
  EXPECT_NEAR(near->velocity().y, 0, 1e-4f);
  EXPECT_GT(middle->velocity().z, 0);
  // Falloff: 3/4 of the force at 2 units, 1/2 at 4.
  EXPECT_NEAR(near->velocity().x / middle->velocity().z, 1.5f, 0.01f);
  // An exact comparison: a body out of range gets no force, not merely a small one.
  EXPECT_EQ(far->velocity(), glm::vec3(0));
  // The upward modifier throws a body level with the explosion upwards too.
  near->SetVelocity({0, 0, 0});
  // The last argument is the upward modifier. With 0, as above, a body level with the centre got
  // no vertical velocity; with 2 it must get some.
  near->AddExplosionForce(1000, {0, 0, 0}, 8, 2);
  PhysicsWorld::Instance().Step();
  EXPECT_GT(near->velocity().y, 0);
}

// The same frames give the same positions, to the bit.
TEST_F(PhysicsTest, SameFramesGiveTheSamePositions) {
  // Each run begins with an engine reset and rebuilds the scene in the same order, so that nothing
  // from the test before or from the first run can affect the result.
  auto run = [&] {
    Engine::Reset();
    Ground();
    Block("wall", {3, 1, 1}, {1, 2, 1});
    auto crate = GameObject::Create("crate");
    crate->transform().SetPosition({0.3f, 4, 0.2f});
    // The tilt makes the crate land on an edge and tumble, which exposes small differences in the
    // solver better than a flat landing.
    crate->transform().SetEulerAngles({10, 20, 30});
    crate->AddComponent<Rigidbody>()->SetShape(ColliderShape::Box({1, 1, 1}), 1.0f);
    auto hero = Walker({-2, 0.2f, 0});
    eng().SetFakeDeltaTime(1.0 / 60.0);
    std::vector<glm::vec3> out;
    for (int i = 0; i < 240; ++i) {
      // The path depends on the loop index alone, so both runs feed in the same moves.
      hero->Move(glm::vec3(std::cos(i * 0.05f), -0.5f, std::sin(i * 0.07f)) * 0.1f);
      eng().RunFrames(1);
      out.push_back(hero->transform().position());
      out.push_back(crate->transform().position());
    }
    return out;
  };
  auto a = run();
  auto b = run();
  // Checked first, because the loop indexes both lists by the size of one. Even entries are the
  // hero's positions and odd ones the crate's.
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << i;
}

TEST_F(PhysicsTest, FramesWithoutBodiesStepTheClockButMakeNoBulletWorld) {
  eng().RunFrames(10);
  // Kept so that the last check can tell a clock that goes on from one that restarts with the
  // first body.
  const uint64_t steps = PhysicsWorld::Instance().stepCount();
  EXPECT_GT(steps, 0u);
  EXPECT_FALSE(PhysicsWorld::Instance().made());
  EXPECT_EQ(PhysicsWorld::Instance().gravity(), PhysicsWorld::kDefaultGravity);
  // The first body makes it, and the steps go on from where they were.
  Ground();
  // Setting a shape makes the world at once; no frame has run since the ground was added.
  EXPECT_TRUE(PhysicsWorld::Instance().made());
  eng().RunFrames(1);
  EXPECT_GT(PhysicsWorld::Instance().stepCount(), steps);
}

TEST_F(PhysicsTest, ResetGivesAnEmptyWorldAndBodiesThatOutliveItLeaveSafely) {
  auto go = GameObject::Create("kept");
  auto body = go->AddComponent<Collider>();
  body->SetShape(ColliderShape::Sphere(1));
  EXPECT_EQ(PhysicsWorld::Instance().bodyCount(), 1u);
  // Resets the world while the component is still alive, so the component must learn that its body
  // is gone and not try to remove it again later.
  PhysicsWorld::Instance().Reset();
  EXPECT_EQ(PhysicsWorld::Instance().bodyCount(), 0u);
  EXPECT_FALSE(body->inWorld());
  Destroy(go);
  eng().RunFrames(1);
  // The last references go after the reset, so the destructors run against a world that no longer
  // knows the body. The count must still be 0 afterwards.
  body.reset();
  go.reset();
  EXPECT_EQ(PhysicsWorld::Instance().bodyCount(), 0u);
}

}  // namespace

#include "engine/scene/ObjectTemplate.h"

namespace {

// A level written as an object template: ground, a trigger and a character.
TEST_F(PhysicsTest, ObjectTemplatesMakeBodiesAndBadShapesAreLoggedNotFatal) {
  Engine::Instance();  // registers the component types
  // The hero is 1.8 high, so a centre at 0.905 puts the feet 0.005 above the ground. The last
  // child carries two faulty components, to show that errors are reported one by one and the rest
  // of the level is still built.
  auto level = ObjectTemplate::Parse(R"({"name": "level", "children": [
    {"name": "ground", "position": [0, -0.5, 0], "components": [{"type": "Collider", "size": [50, 1, 50]}]},
    {"name": "door", "position": [3, 1, 0], "components": [{"type": "Collider", "shape": "sphere", "radius": 1, "trigger": true}]},
    {"name": "hero", "position": [0, 0.905, 0], "components": [{"type": "CharacterController", "radius": 0.4, "height": 1.8}]},
    {"name": "crate", "position": [5, 3, 5], "components": [{"type": "Rigidbody", "shape": "box", "mass": 2}]},
    {"name": "broken", "components": [{"type": "Collider", "shape": "cone"}, {"type": "Rigidbody", "radius": "big"}]}
  ]})");
  ASSERT_NE(level, nullptr);
  auto root = level->Instantiate();
  EXPECT_TRUE(Log::Contains(LogLevel::Error, "Collider of broken: \"shape\" must be box, sphere, capsule or mesh"));
  EXPECT_TRUE(Log::Contains(LogLevel::Error, "Rigidbody of broken: \"radius\" must be a number"));
  // Ground, door, hero and crate. Neither component of the broken child adds a body.
  EXPECT_EQ(PhysicsWorld::Instance().bodyCount(), 4u);
  auto hero = root->transform().Find("hero")->gameObject().GetComponent<CharacterController>();
  ASSERT_NE(hero, nullptr);
  EXPECT_EQ(hero->radius(), 0.4f);
  auto door = root->transform().Find("door")->gameObject().GetComponent<Collider>();
  ASSERT_TRUE(door->isTrigger());
  int enters = 0;
  // The comparison adds 1 for the hero and 0 for anything else. A null exit handler is allowed.
  door->SetTriggerHandlers([&](GameObject& o) { enters += o.GetName() == "hero"; }, nullptr);
  // The door's sphere begins at x = 2, so a hero of radius 0.4 at x = 2.5 is inside it. The 0.1
  // down closes the 0.005 gap, which gives the contact below.
  EXPECT_EQ(hero->Move({2.5f, -0.1f, 0}), CollidedBelow);
  eng().RunFrames(2);
  EXPECT_EQ(enters, 1);
}

}  // namespace

#pragma once
// The physics components as object-template component types (engine/scene/ObjectTemplate.h):
//   {"type": "Collider", "shape": "box" | "sphere" | "capsule" | "mesh", "size": [x, y, z],
//    "radius": r, "height": h, "center": [x, y, z], "vertices": [[x, y, z], ...],
//    "indices": [i, ...], "trigger": bool}
//   {"type": "Rigidbody", ...the same shape keys, "mass": m}
//   {"type": "CharacterController", "radius": r, "height": h, "center": [x, y, z], "slopeLimit": deg}
// Missing keys take the shape's defaults (a 1 x 1 x 1 box, radius 0.5, height 2, mass 1).
// Settings that do not make a shape are logged as an error and the component is added
// without a body.
namespace engine {

// Registers the types above (the engine does it when it is made; more calls do nothing).
void RegisterPhysicsComponents();

}  // namespace engine

#pragma once
// Blows apart a model made of loose pieces: when it starts, every direct child with a
// rigid body gets an explosion force of a random strength in `minForce`..`maxForce` at
// this object's position within `radious`, and shrinks by `size` (= 0.01 / `timer`) on
// each axis every frame until its scale is zero, where it stays. A `timer` <= 0 shrinks
// the pieces to zero in their first frame.
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"

class CellExplosion : public engine::Component {
 public:
  float minForce = 0;
  float maxForce = 0;
  float radious = 0;
  float timer = 2;
  float size = 0;

  void Start() override;

 private:
  engine::FrameTask Shrink(engine::Handle<engine::GameObject> piece);
};

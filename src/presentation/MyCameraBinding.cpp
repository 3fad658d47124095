/*
 * Makes the camera component available to Lua scripts, which can add it to objects, set its fields
 * and call two of its steps themselves.
 */
#include "presentation/MyCameraBinding.h"

#include <memory>

#include "binding/Binding.h"
#include "presentation/MyCamera.h"

void BindMyCamera(lua_State* L) {
  // RotateSmoothTime goes through its accessors, so script values get the same replacement of
  // non-positive ones; target is locked on reading because the component holds it by a handle.
  binding::Class<MyCamera>(L, "MyCamera")
      .AddableComponent()
      .Method("OnGUI", [](MyCamera& c) { c.OnGUI(); })
      .Method("DisanceUpdate", [](MyCamera& c) { c.DisanceUpdate(); })
      .Property("target", [](MyCamera& c) { return c.target.Lock(); },
                [](MyCamera& c, std::shared_ptr<engine::GameObject> go) { c.target = go; })
      .Property("RotateX", &MyCamera::RotateX)
      .Property("RotateY", &MyCamera::RotateY)
      .Property("Distance", &MyCamera::Distance)
      .Property("RotateSmoothTime", [](MyCamera& c) { return c.RotateSmoothTime(); },
                [](MyCamera& c, float seconds) { c.SetRotateSmoothTime(seconds); })
      .Property("TargetOffset", &MyCamera::TargetOffset)
      .Property("TargetPos", &MyCamera::TargetPos)
      .Property("RoomHeight", &MyCamera::RoomHeight)
      .Property("RoomWidth", &MyCamera::RoomWidth)
      .Property("moveNearSpeed", &MyCamera::moveNearSpeed);
}

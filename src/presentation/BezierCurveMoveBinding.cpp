/*
 * Registers BezierCurveMove as a component scripts can add, with its flight start and curve
 * formulas callable. The formulas read the control points StartMove stores, so before any are set
 * they return the zero vector, and cubicBezier also does so after StartMove's three points.
 */
#include "presentation/BezierCurveMoveBinding.h"

#include <memory>

#include "binding/Binding.h"
#include "engine/ui/UIObject.h"
#include "presentation/BezierCurveMove.h"

void BindBezierCurveMove(lua_State* L) {
  binding::Class<BezierCurveMove>(L, "BezierCurveMove")
      .AddableComponent()
      .Method("StartMove",
              [](BezierCurveMove& m, const std::shared_ptr<engine::ui::UIObject>& mySelf, const glm::vec3& finalPos,
                 float moveSpeed, int32_t range, binding::LuaCallback luaFunction) {
                m.StartMove(mySelf, finalPos, moveSpeed, range, std::move(luaFunction));
              })
      .Method("formula", &BezierCurveMove::formula)
      .Method("lineBezier", &BezierCurveMove::lineBezier)
      .Method("quardaticBezier", &BezierCurveMove::quardaticBezier)
      .Method("cubicBezier", &BezierCurveMove::cubicBezier);
}

/*
 * Maps each ease kind to one of tweeny's curves through a constant table and evaluates it for one
 * position or a whole span. Both ways go through RowOf, which uses the kind's number as the row
 * index, and both end in the same Run instance, so single and batched results follow the same
 * formula.
 */
#include "engine/tween/Ease.h"

#include <array>

#include <tweeny/easing.h>

namespace engine::tween {

namespace {

using Curve = float (*)(float);
using Curves = void (*)(std::span<float>);

// The ends are exact whatever the curve (tweeny's exponential curves stop short of them);
// selects, not branches, so that a loop of the simple curves runs in vector steps.
template <auto& E>
float Run(float position) {
  const float share = E.template run<float>(position, 0.0f, 1.0f);
  return position <= 0 ? 0.0f : position >= 1 ? 1.0f : share;
}

// The curve is a template argument, so the loop calls it directly; only the call of RunAll itself
// goes through a pointer, once per span.
template <auto& E>
void RunAll(std::span<float> positions) {
  for (float& p : positions) p = Run<E>(p);
}

// One row per kind: its name and tweeny's curve from 0 to 1, for one position and many.
struct Row {
  EaseName name;
  Curve curve;
  Curves curves;
};

#define GH_EASE(curve) &Run<easing::curve>, &RunAll<easing::curve>

using tweeny::easing;
// Rows must stand in the order of the enum's values, because RowOf indexes by value: Ease::OutQuad
// is 6 and finds kRows[6]. Unset has the curve of OutQuad, matching kDefaultEase.
const Row kRows[] = {
    {{"Unset", Ease::Unset}, GH_EASE(quadraticOut)},
    {{"Linear", Ease::Linear}, GH_EASE(linear)},
    {{"InSine", Ease::InSine}, GH_EASE(sinusoidalIn)},
    {{"OutSine", Ease::OutSine}, GH_EASE(sinusoidalOut)},
    {{"InOutSine", Ease::InOutSine}, GH_EASE(sinusoidalInOut)},
    {{"InQuad", Ease::InQuad}, GH_EASE(quadraticIn)},
    {{"OutQuad", Ease::OutQuad}, GH_EASE(quadraticOut)},
    {{"InOutQuad", Ease::InOutQuad}, GH_EASE(quadraticInOut)},
    {{"InCubic", Ease::InCubic}, GH_EASE(cubicIn)},
    {{"OutCubic", Ease::OutCubic}, GH_EASE(cubicOut)},
    {{"InOutCubic", Ease::InOutCubic}, GH_EASE(cubicInOut)},
    {{"InQuart", Ease::InQuart}, GH_EASE(quarticIn)},
    {{"OutQuart", Ease::OutQuart}, GH_EASE(quarticOut)},
    {{"InOutQuart", Ease::InOutQuart}, GH_EASE(quarticInOut)},
    {{"InQuint", Ease::InQuint}, GH_EASE(quinticIn)},
    {{"OutQuint", Ease::OutQuint}, GH_EASE(quinticOut)},
    {{"InOutQuint", Ease::InOutQuint}, GH_EASE(quinticInOut)},
    {{"InExpo", Ease::InExpo}, GH_EASE(exponentialIn)},
    {{"OutExpo", Ease::OutExpo}, GH_EASE(exponentialOut)},
    {{"InOutExpo", Ease::InOutExpo}, GH_EASE(exponentialInOut)},
    {{"InCirc", Ease::InCirc}, GH_EASE(circularIn)},
    {{"OutCirc", Ease::OutCirc}, GH_EASE(circularOut)},
    {{"InOutCirc", Ease::InOutCirc}, GH_EASE(circularInOut)},
    {{"InElastic", Ease::InElastic}, GH_EASE(elasticIn)},
    {{"OutElastic", Ease::OutElastic}, GH_EASE(elasticOut)},
    {{"InOutElastic", Ease::InOutElastic}, GH_EASE(elasticInOut)},
    {{"InBack", Ease::InBack}, GH_EASE(backIn)},
    {{"OutBack", Ease::OutBack}, GH_EASE(backOut)},
    {{"InOutBack", Ease::InOutBack}, GH_EASE(backInOut)},
    {{"InBounce", Ease::InBounce}, GH_EASE(bounceIn)},
    {{"OutBounce", Ease::OutBounce}, GH_EASE(bounceOut)},
    {{"InOutBounce", Ease::InOutBounce}, GH_EASE(bounceInOut)},
};
#undef GH_EASE
constexpr size_t kCount = sizeof kRows / sizeof kRows[0];

// Copies the names out of the rows once, on first use, since a span needs them side by side. The
// array is static, so spans of it stay valid after the call.
const std::array<EaseName, kCount>& Names() {
  static const auto names = [] {
    std::array<EaseName, kCount> out{};
    for (size_t i = 0; i < kCount; ++i) out[i] = kRows[i].name;
    return out;
  }();
  return names;
}

}  // namespace

std::span<const EaseName> EaseNames() { return Names(); }

// The range is checked at 64 bits, before the cast narrows the value, so a huge number cannot wrap
// into a valid kind. With 32 rows, 31 is accepted and 32 is not.
std::optional<Ease> EaseFromInt(int64_t value) {
  if (value < 0 || value >= static_cast<int64_t>(kCount)) return std::nullopt;
  return static_cast<Ease>(value);
}

// A negative kind turns into a huge size_t, so the one comparison catches both ends and falls back
// to the Unset row.
const Row& RowOf(Ease ease) {
  const auto i = static_cast<size_t>(ease);
  return kRows[i < kCount ? i : 0];
}

float Evaluate(Ease ease, float position) { return RowOf(ease).curve(position); }

void EvaluateAll(Ease ease, std::span<float> positions) { RowOf(ease).curves(positions); }

}  // namespace engine::tween

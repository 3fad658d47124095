#include "engine/tween/Ease.h"

#include <array>

#include <tweeny/easing.h>

namespace engine::tween {

namespace {

using Curve = float (*)(float);

// One row per kind: its name and tweeny's curve from 0 to 1.
template <auto& E>
float Run(float position) {
  return E.template run<float>(position, 0.0f, 1.0f);
}

struct Row {
  EaseName name;
  Curve curve;
};

using tweeny::easing;
const Row kRows[] = {
    {{"Unset", Ease::Unset}, &Run<easing::quadraticOut>},
    {{"Linear", Ease::Linear}, &Run<easing::linear>},
    {{"InSine", Ease::InSine}, &Run<easing::sinusoidalIn>},
    {{"OutSine", Ease::OutSine}, &Run<easing::sinusoidalOut>},
    {{"InOutSine", Ease::InOutSine}, &Run<easing::sinusoidalInOut>},
    {{"InQuad", Ease::InQuad}, &Run<easing::quadraticIn>},
    {{"OutQuad", Ease::OutQuad}, &Run<easing::quadraticOut>},
    {{"InOutQuad", Ease::InOutQuad}, &Run<easing::quadraticInOut>},
    {{"InCubic", Ease::InCubic}, &Run<easing::cubicIn>},
    {{"OutCubic", Ease::OutCubic}, &Run<easing::cubicOut>},
    {{"InOutCubic", Ease::InOutCubic}, &Run<easing::cubicInOut>},
    {{"InQuart", Ease::InQuart}, &Run<easing::quarticIn>},
    {{"OutQuart", Ease::OutQuart}, &Run<easing::quarticOut>},
    {{"InOutQuart", Ease::InOutQuart}, &Run<easing::quarticInOut>},
    {{"InQuint", Ease::InQuint}, &Run<easing::quinticIn>},
    {{"OutQuint", Ease::OutQuint}, &Run<easing::quinticOut>},
    {{"InOutQuint", Ease::InOutQuint}, &Run<easing::quinticInOut>},
    {{"InExpo", Ease::InExpo}, &Run<easing::exponentialIn>},
    {{"OutExpo", Ease::OutExpo}, &Run<easing::exponentialOut>},
    {{"InOutExpo", Ease::InOutExpo}, &Run<easing::exponentialInOut>},
    {{"InCirc", Ease::InCirc}, &Run<easing::circularIn>},
    {{"OutCirc", Ease::OutCirc}, &Run<easing::circularOut>},
    {{"InOutCirc", Ease::InOutCirc}, &Run<easing::circularInOut>},
    {{"InElastic", Ease::InElastic}, &Run<easing::elasticIn>},
    {{"OutElastic", Ease::OutElastic}, &Run<easing::elasticOut>},
    {{"InOutElastic", Ease::InOutElastic}, &Run<easing::elasticInOut>},
    {{"InBack", Ease::InBack}, &Run<easing::backIn>},
    {{"OutBack", Ease::OutBack}, &Run<easing::backOut>},
    {{"InOutBack", Ease::InOutBack}, &Run<easing::backInOut>},
    {{"InBounce", Ease::InBounce}, &Run<easing::bounceIn>},
    {{"OutBounce", Ease::OutBounce}, &Run<easing::bounceOut>},
    {{"InOutBounce", Ease::InOutBounce}, &Run<easing::bounceInOut>},
};
constexpr size_t kCount = sizeof kRows / sizeof kRows[0];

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

std::optional<Ease> EaseFromInt(int64_t value) {
  if (value < 0 || value >= static_cast<int64_t>(kCount)) return std::nullopt;
  return static_cast<Ease>(value);
}

float Evaluate(Ease ease, float position) {
  // The ends are exact whatever the curve (tweeny's exponential curves stop short of them).
  if (position <= 0) return 0;
  if (position >= 1) return 1;
  const auto i = static_cast<size_t>(ease);
  return kRows[i < kCount ? i : 0].curve(position);
}

}  // namespace engine::tween

#pragma once
// Ease kinds of the tweening library and their curves. The numbers are the kinds' script
// values (Tweening.Ease); Unset means "the library's default" (OutQuad).
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace engine::tween {

enum class Ease : int32_t {
  Unset = 0,
  Linear,
  InSine, OutSine, InOutSine,
  InQuad, OutQuad, InOutQuad,
  InCubic, OutCubic, InOutCubic,
  InQuart, OutQuart, InOutQuart,
  InQuint, OutQuint, InOutQuint,
  InExpo, OutExpo, InOutExpo,
  InCirc, OutCirc, InOutCirc,
  InElastic, OutElastic, InOutElastic,
  InBack, OutBack, InOutBack,
  InBounce, OutBounce, InOutBounce,
};

inline constexpr Ease kDefaultEase = Ease::OutQuad;

struct EaseName {
  const char* name;
  Ease ease;
};
// Every kind with its name, in value order.
std::span<const EaseName> EaseNames();
std::optional<Ease> EaseFromInt(int64_t value);

// The eased share (0 at 0, 1 at 1; Back and Elastic overshoot in between) of `position`
// from 0 to 1.
float Evaluate(Ease ease, float position);
// Evaluate for each of `positions`, in place.
void EvaluateAll(Ease ease, std::span<float> positions);

}  // namespace engine::tween

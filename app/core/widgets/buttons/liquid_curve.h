#pragma once

#include "foundation/animation/curves.h"

#include <cmath>

namespace zelk::ui {

// The toggle knob's springy motion: 1 - e^(-4t) cos(1.8 pi t). It first reaches 1 at t = 0.278,
// overshoots to about 1.137 at t = 0.447, swings back under 1 and lands exactly on 1 at the end.
struct LiquidCurve {
  static constexpr double kDecay = 4.0;
  static constexpr double kFrequency = 5.654866776461628;  // 1.8 pi

  [[nodiscard]] static double transform(double t) {
    if (t <= 0) {
      return 0;
    }
    if (t >= 1) {
      return 1;
    }
    return 1 - std::exp(-kDecay * t) * std::cos(kFrequency * t);
  }
  [[nodiscard]] static anim::Curve curve() {
    return anim::Curve([](double t) { return transform(t); });
  }
};

}  // namespace zelk::ui

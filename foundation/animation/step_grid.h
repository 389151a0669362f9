#pragma once

#include "foundation/animation/ticker.h"

#include <cmath>

namespace zelk::anim {

// Loops that move in steps take them on one grid of the frame clock: a loop stepping n times a
// second stands, from one n-th of a second of that clock to the next, where it stood at the
// first. Loops whose rates divide one another step in the same frames, so a window with two
// of them repaints once where both move, whenever each loop was started.
struct StepGrid {
  // The step of a grid of `stepsPerSecond` that `now` falls in.
  [[nodiscard]] static long long stepAt(time::Duration now, int stepsPerSecond) {
    return static_cast<long long>(std::floor(static_cast<double>(now.count()) * stepsPerSecond / 1000.0 + 1e-9));
  }

  // The value a linear endless loop (0..1 once per `loop`) had at the last step of the grid
  // before `now`, when it has `value` at `now`.
  [[nodiscard]] static double valueAtStep(double value, time::Duration loop, time::Duration now, int stepsPerSecond) {
    const double since =
        static_cast<double>(now.count()) - static_cast<double>(stepAt(now, stepsPerSecond)) * 1000.0 / stepsPerSecond;
    const double at = value - since / static_cast<double>(loop.count());
    return at < 0 ? at + 1 : at;
  }
};

}  // namespace zelk::anim

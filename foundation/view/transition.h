#pragma once

#include "foundation/animation/curves.h"
#include "foundation/time/clock.h"

#include <QPointF>

namespace zelk::view {

// How a page looks at one point of its way in: 1 is in place.
struct TransitionFrame {
  double opacity = 1.0;
  double scale = 1.0;
  // In units of the page's own size: (0, 0.08) is 8 % of its height below its place.
  QPointF offset;

  bool operator==(const TransitionFrame&) const = default;
};

// The way a page comes in (and, played backwards, goes out).
struct Transition {
  enum class Kind {
    None,  // at once
    Fade,  // opacity only
    Rise,  // fades in while rising from 8 % of its height below its place
    Zoom,  // fades in while growing from 94 % of its size: the default for routes
  };

  Kind kind = Kind::Zoom;
  time::Duration duration{300};
  anim::Curve curve = anim::curves::easeOutCubic();        // coming in
  anim::Curve reverseCurve = anim::curves::easeInCubic();  // going out

  [[nodiscard]] static Transition none() { return {Kind::None, time::Duration{0}}; }
  [[nodiscard]] static Transition fade(time::Duration duration = time::Duration{300}) { return {Kind::Fade, duration}; }
  [[nodiscard]] static Transition rise(time::Duration duration = time::Duration{300}) { return {Kind::Rise, duration}; }
  [[nodiscard]] static Transition page() { return {}; }

  [[nodiscard]] bool isInstant() const { return kind == Kind::None || duration.count() <= 0; }

  // The frame at eased progress t (0 hidden .. 1 in place).
  [[nodiscard]] TransitionFrame at(double t) const;
};

}  // namespace zelk::view

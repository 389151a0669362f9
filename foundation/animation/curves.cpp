/*
 * Builds easing curves as functions wrapped in Curve, and chains tweens by weight.
 * Curve::transform() pins both ends before calling the function, so the formulas need to be right
 * only strictly between 0 and 1.
 */
#include "foundation/animation/curves.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelk::anim {

double Curve::transform(double t) const {
  if (t <= 0.0) {
    return 0.0;
  }
  if (t >= 1.0) {
    return 1.0;
  }
  return _fn ? _fn(t) : t;
}

Curve cubic(double a, double b, double c, double d) {
  return Curve([a, b, c, d](double t) {
    auto evaluate = [](double p1, double p2, double m) {
      return 3 * p1 * (1 - m) * (1 - m) * m + 3 * p2 * (1 - m) * m * m + m * m * m;
    };
    // Find the Bezier parameter whose x is t, then return its y.
    double lo = 0.0, hi = 1.0;
    // Bisection relies on x rising with the parameter, as it does for a and c within 0..1. The
    // tolerance applies to x, not to the returned y.
    for (int i = 0; i < 60; ++i) {
      const double mid = (lo + hi) / 2;
      const double x = evaluate(a, c, mid);
      if (std::abs(t - x) < 1e-7) {
        return evaluate(b, d, mid);
      }
      if (x < t) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    return evaluate(b, d, (lo + hi) / 2);
  });
}

namespace curves {
Curve linear() { return Curve(); }
Curve easeOutCubic() { return cubic(0.215, 0.61, 0.355, 1.0); }
Curve easeInCubic() { return cubic(0.55, 0.055, 0.675, 0.19); }
Curve easeInOut() { return cubic(0.42, 0.0, 0.58, 1.0); }
Curve easeOut() { return cubic(0.0, 0.0, 0.58, 1.0); }
Curve easeIn() { return cubic(0.42, 0.0, 1.0, 1.0); }
Curve elasticOut(double period) {
  return Curve([period](double t) {
    // A quarter period of shift starts the sine at -1, so the formula begins at 0. At t = 1 it
    // would give about 1.001 for period 0.4; transform() returns 1 instead.
    const double s = period / 4.0;
    return std::pow(2.0, -10.0 * t) * std::sin((t - s) * 2.0 * std::numbers::pi / period) + 1.0;
  });
}
}  // namespace curves

Curve interval(double begin, double end, Curve curve) {
  return Curve([begin, end, curve = std::move(curve)](double t) {
    if (end <= begin) {
      // An empty or reversed range is a step at `begin`, which also avoids dividing by zero.
      return t < begin ? 0.0 : 1.0;
    }
    return curve.transform(std::clamp((t - begin) / (end - begin), 0.0, 1.0));
  });
}

TweenSequence::TweenSequence(std::vector<Item> items) : _items(std::move(items)) {
  for (const Item& item : _items) {
    _total += std::max(0.0, item.weight);
  }
}

double TweenSequence::at(double t) const {
  if (_items.empty()) {
    return 0.0;
  }
  t = std::clamp(t, 0.0, 1.0);
  if (t >= 1.0 || _total <= 0.0) {
    const Item& last = _items.back();
    return last.tween.at(last.curve.transform(1.0));
  }
  double start = 0.0;
  for (const Item& item : _items) {
    // With weights 20 and 80, t = 0.6 falls in the second item at (0.6 - 0.2) / 0.8 = 0.5. An item
    // without weight has end == start and is passed over.
    const double share = std::max(0.0, item.weight) / _total;
    const double end = start + share;
    if (t < end) {
      const double local = share > 0 ? (t - start) / share : 1.0;
      return item.tween.at(item.curve.transform(local));
    }
    start = end;
  }
  // Reached when rounding leaves the summed shares just below 1 and t lies above them.
  const Item& last = _items.back();
  return last.tween.at(last.curve.transform(1.0));
}

}  // namespace zelk::anim

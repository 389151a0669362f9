#pragma once

#include <functional>
#include <vector>

namespace zelk::anim {

// A mapping of animation progress 0..1 to eased progress. Every curve maps 0 to 0
// and 1 to 1 exactly.
class Curve {
 public:
  Curve() = default;
  explicit Curve(std::function<double(double)> fn) : _fn(std::move(fn)) {}
  [[nodiscard]] double transform(double t) const;

 private:
  std::function<double(double)> _fn;
};

// A cubic Bezier from (0, 0) to (1, 1) with control points (a, b) and (c, d).
[[nodiscard]] Curve cubic(double a, double b, double c, double d);

namespace curves {
[[nodiscard]] Curve linear();
[[nodiscard]] Curve easeOutCubic();  // cubic(0.215, 0.61, 0.355, 1)
[[nodiscard]] Curve easeInCubic();   // cubic(0.55, 0.055, 0.675, 0.19)
[[nodiscard]] Curve easeInOut();     // cubic(0.42, 0, 0.58, 1)
[[nodiscard]] Curve easeOut();       // cubic(0, 0, 0.58, 1)
[[nodiscard]] Curve easeIn();        // cubic(0.42, 0, 1, 1)
// 2^(-10t) * sin((t - p/4) * 2pi / p) + 1: overshoots and settles.
[[nodiscard]] Curve elasticOut(double period = 0.4);
}  // namespace curves

// `curve` run over the part begin..end of the progress; 0 before, 1 after.
[[nodiscard]] Curve interval(double begin, double end, Curve curve = curves::linear());

struct Tween {
  double begin = 0.0;
  double end = 1.0;
  [[nodiscard]] double at(double t) const { return begin + (end - begin) * t; }
  bool operator==(const Tween&) const = default;
};

// Consecutive tweens, each taking a share of the progress given by its weight.
class TweenSequence {
 public:
  struct Item {
    Tween tween;
    Curve curve;
    double weight;
  };
  explicit TweenSequence(std::vector<Item> items);
  [[nodiscard]] double at(double t) const;

 private:
  std::vector<Item> _items;
  double _total = 0.0;
};

}  // namespace zelk::anim

#pragma once

#include "foundation/animation/curves.h"

namespace zelk::anim {

// A motion over time in seconds: position, velocity and whether it has settled.
class Simulation {
 public:
  virtual ~Simulation() = default;
  [[nodiscard]] virtual double x(double seconds) const = 0;
  [[nodiscard]] virtual double dx(double seconds) const = 0;
  [[nodiscard]] virtual bool isDone(double seconds) const = 0;
};

// begin to end over `seconds` along a curve.
class InterpolationSimulation final : public Simulation {
 public:
  InterpolationSimulation(double begin, double end, double seconds, Curve curve);
  [[nodiscard]] double x(double seconds) const override;
  [[nodiscard]] double dx(double seconds) const override;
  [[nodiscard]] bool isDone(double seconds) const override { return seconds >= _seconds; }

 private:
  double _begin, _end, _seconds;
  Curve _curve;
};

// Endless passes from min to max (optionally back), one per period, starting
// from `initial` so a resumed loop continues where it stood.
class RepeatingSimulation final : public Simulation {
 public:
  RepeatingSimulation(double initial, double min, double max, double periodSeconds, bool reverse);
  [[nodiscard]] double x(double seconds) const override;
  [[nodiscard]] double dx(double seconds) const override;
  [[nodiscard]] bool isDone(double) const override { return false; }

 private:
  double _min, _max, _period, _offset;
  bool _reverse;
};

struct SpringDescription {
  double mass = 1.0;
  double stiffness = 100.0;
  double damping = 10.0;
};

// A damped spring from `start` towards `end` with an initial velocity (units
// per second); settled within 1e-3 of the end at under 1e-3 per second.
class SpringSimulation final : public Simulation {
 public:
  SpringSimulation(SpringDescription spring, double start, double end, double velocity);
  [[nodiscard]] double x(double seconds) const override;
  [[nodiscard]] double dx(double seconds) const override;
  [[nodiscard]] bool isDone(double seconds) const override;

 private:
  double _end;
  // x(t) - end, by the damping regime.
  enum class Kind { Critical, Over, Under } _kind;
  double _r1 = 0, _r2 = 0, _c1 = 0, _c2 = 0, _w = 0, _r = 0;
};

}  // namespace zelk::anim

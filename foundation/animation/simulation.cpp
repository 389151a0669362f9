/*
 * Computes motion in closed form. Constructors reduce their inputs to a few constants, and x() and
 * dx() evaluate position and velocity from those without changing state, so times may be asked for
 * in any order. Interpolation sends the time through a curve, repetition folds it into a period,
 * and the spring uses one of three solutions of the damped oscillator, chosen once at
 * construction.
 */
#include "foundation/animation/simulation.h"

#include <algorithm>
#include <cmath>

namespace zelk::anim {

InterpolationSimulation::InterpolationSimulation(double begin, double end, double seconds, Curve curve)
    : _begin(begin), _end(end), _seconds(std::max(0.0, seconds)), _curve(std::move(curve)) {}

double InterpolationSimulation::x(double seconds) const {
  // A zero length stands at the end from the start, and returning here keeps the division below
  // from dividing by zero.
  if (_seconds <= 0.0) {
    return _end;
  }
  const double t = std::clamp(seconds / _seconds, 0.0, 1.0);
  return _begin + (_end - _begin) * _curve.transform(t);
}

double InterpolationSimulation::dx(double seconds) const {
  // The slope is measured across 1 ms on either side, cut to the run, so it is one-sided at both
  // ends. Past the end the window closes: at 2 s of a 1 s run, a is 1.999 and b is 1, which gives
  // 0.
  constexpr double h = 1e-3;
  const double a = std::max(0.0, seconds - h);
  const double b = std::min(std::max(_seconds, 0.0), seconds + h);
  return b > a ? (x(b) - x(a)) / (b - a) : 0.0;
}

RepeatingSimulation::RepeatingSimulation(double initial, double min, double max, double periodSeconds, bool reverse)
    : _min(min), _max(max), _period(std::max(periodSeconds, 1e-6)), _reverse(reverse) {
  const double range = _max - _min;
  const double fraction = range > 0 ? std::clamp((initial - _min) / range, 0.0, 1.0) : 0.0;
  // The start value becomes a time shift: from 0 to 10 over 2 s, an initial 5 gives fraction 0.5
  // and offset 1 s, so x(0) is 5.
  _offset = fraction * _period;
}

double RepeatingSimulation::x(double seconds) const {
  const double total = (seconds + _offset) / _period;
  double fraction = total - std::floor(total);
  // Odd passes run backwards: with a period of 2 s and no offset, 2.5 s gives total 1.25, and the
  // fraction 0.25 turns into 0.75.
  if (_reverse && static_cast<long long>(std::floor(total)) % 2 == 1) {
    fraction = 1.0 - fraction;
  }
  return _min + (_max - _min) * fraction;
}

double RepeatingSimulation::dx(double seconds) const {
  const double total = (seconds + _offset) / _period;
  const double speed = (_max - _min) / _period;
  return (_reverse && static_cast<long long>(std::floor(total)) % 2 == 1) ? -speed : speed;
}

SpringSimulation::SpringSimulation(SpringDescription spring, double start, double end, double velocity) : _end(end) {
  const double m = spring.mass, k = spring.stiffness, c = spring.damping;
  const double distance = start - end;
  // The sign of this discriminant picks the regime. The default spring gives 100 - 400 = -300, so
  // it oscillates, with _r = -5 and _w about 8.66.
  const double cmk = c * c - 4 * m * k;
  if (cmk == 0.0) {
    _kind = Kind::Critical;
    _r1 = -c / (2 * m);
    _c1 = distance;
    // Chosen so that the motion starts at `distance` with the given velocity: the derivative at 0
    // is _r1 * _c1 + _c2.
    _c2 = velocity - _r1 * distance;
  } else if (cmk > 0.0) {
    _kind = Kind::Over;
    _r1 = (-c - std::sqrt(cmk)) / (2 * m);
    _r2 = (-c + std::sqrt(cmk)) / (2 * m);
    // Solves _c1 + _c2 = distance together with _r1 * _c1 + _r2 * _c2 = velocity. The roots differ
    // because cmk is positive here.
    _c2 = (velocity - _r1 * distance) / (_r2 - _r1);
    _c1 = distance - _c2;
  } else {
    _kind = Kind::Under;
    _w = std::sqrt(4 * m * k - c * c) / (2 * m);
    _r = -c / (2 * m);
    _c1 = distance;
    _c2 = (velocity - _r * distance) / _w;
  }
}

double SpringSimulation::x(double t) const {
  switch (_kind) {
    case Kind::Critical:
      return _end + (_c1 + _c2 * t) * std::exp(_r1 * t);
    case Kind::Over:
      return _end + _c1 * std::exp(_r1 * t) + _c2 * std::exp(_r2 * t);
    case Kind::Under:
      return _end + std::exp(_r * t) * (_c1 * std::cos(_w * t) + _c2 * std::sin(_w * t));
  }
  return _end;
}

double SpringSimulation::dx(double t) const {
  switch (_kind) {
    case Kind::Critical: {
      const double power = std::exp(_r1 * t);
      return _r1 * (_c1 + _c2 * t) * power + _c2 * power;
    }
    case Kind::Over:
      return _c1 * _r1 * std::exp(_r1 * t) + _c2 * _r2 * std::exp(_r2 * t);
    case Kind::Under: {
      const double power = std::exp(_r * t);
      const double cosine = std::cos(_w * t), sine = std::sin(_w * t);
      return power * (_c2 * _w * cosine - _c1 * _w * sine) + _r * power * (_c2 * sine + _c1 * cosine);
    }
  }
  return 0.0;
}

// Both tests are needed: an oscillating spring passes the end at speed, and stands still for an
// instant at each turning point away from it.
bool SpringSimulation::isDone(double t) const { return std::abs(x(t) - _end) < 1e-3 && std::abs(dx(t)) < 1e-3; }

}  // namespace zelk::anim

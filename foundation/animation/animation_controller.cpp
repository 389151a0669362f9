/*
 * Moves a value between two bounds over time and tells listeners about changes of value and
 * status. Each animation is a simulation: animateTo, which forward and reverse use, builds one
 * from a curve, and repeat and animateWith supply others. _start installs it and starts the
 * ticker, then _onTick samples it at the elapsed seconds until it is done. One simulation runs at
 * a time, so starting another replaces it.
 */
#include "foundation/animation/animation_controller.h"

#include <algorithm>
#include <cmath>

namespace zelk::anim {

AnimationController::AnimationController(time::Duration duration, FrameScheduler& scheduler, double lowerBound,
                                         double upperBound)
    : _duration(duration),
      _lower(lowerBound),
      _upper(upperBound),
      _value(lowerBound),
      _ticker([this](time::Duration elapsed) { _onTick(elapsed); }, scheduler) {}

// Ends a running animation first, or its next tick would overwrite the value. Strictly between the
// bounds, the status follows the last direction.
void AnimationController::setValue(double value) {
  stop();
  _setValueInternal(value);
  if (_value <= _lower) {
    _setStatus(AnimationStatus::Dismissed);
  } else if (_value >= _upper) {
    _setStatus(AnimationStatus::Completed);
  } else {
    _setStatus(_direction == Direction::Forward ? AnimationStatus::Forward : AnimationStatus::Reverse);
  }
}

double AnimationController::velocity() const {
  if (!isAnimating() || !_simulation) {
    return 0.0;
  }
  return _simulation->dx(_elapsedSeconds);
}

void AnimationController::forward(std::optional<double> from) {
  if (from) {
    _setValueInternal(*from);
  }
  _direction = Direction::Forward;
  animateTo(_upper);
}

void AnimationController::reverse(std::optional<double> from) {
  if (from) {
    _setValueInternal(*from);
  }
  _direction = Direction::Reverse;
  animateTo(_lower);
}

void AnimationController::animateTo(double target, std::optional<time::Duration> duration, Curve curve) {
  target = std::clamp(target, _lower, _upper);
  const double range = _upper - _lower;
  if (!duration) {
    // A part of the way takes the same part of the full duration.
    const double fraction = range > 0 ? std::abs(target - _value) / range : 0.0;
    // With bounds 0 and 1, a duration of 300 ms and a value of 0.25, going to 1 covers 0.75 of the
    // range and takes 225 ms.
    duration = time::Duration(static_cast<long long>(std::llround(_duration.count() * fraction)));
  }
  const Direction direction = target >= _value ? Direction::Forward : Direction::Reverse;
  // Nothing to animate: the value jumps and the final status is set before the call returns,
  // without starting the ticker.
  if (duration->count() <= 0 || target == _value) {
    stop();
    _direction = direction;
    _setValueInternal(target);
    _setStatus(target >= _upper                  ? AnimationStatus::Completed
               : target <= _lower                ? AnimationStatus::Dismissed
               : direction == Direction::Forward ? AnimationStatus::Forward
                                                 : AnimationStatus::Reverse);
    return;
  }
  _start(std::make_shared<InterpolationSimulation>(_value, target, duration->count() / 1000.0, std::move(curve)),
         direction);
}

// The status stays Forward throughout, even when reverse is set.
void AnimationController::repeat(bool reverse, std::optional<time::Duration> period) {
  const double seconds = (period ? *period : _duration).count() / 1000.0;
  _start(std::make_shared<RepeatingSimulation>(_value, _lower, _upper, seconds, reverse), Direction::Forward);
}

void AnimationController::animateWith(std::shared_ptr<Simulation> simulation) {
  // The initial velocity picks the direction, with zero counting as forward. The simulation must
  // not be null.
  const Direction direction = simulation->dx(0) >= 0 ? Direction::Forward : Direction::Reverse;
  _start(std::move(simulation), direction);
}

// Leaves value and status as they are and notifies no one.
void AnimationController::stop() {
  _ticker.stop();
  _simulation.reset();
  _elapsedSeconds = 0.0;
}

async::Subscription AnimationController::addListener(std::function<void(double)> listener) {
  return _values.listen(std::move(listener));
}

async::Subscription AnimationController::addStatusListener(std::function<void(AnimationStatus)> listener) {
  return _statuses.listen(std::move(listener));
}

void AnimationController::_start(std::shared_ptr<Simulation> simulation, Direction direction) {
  _ticker.stop();
  _simulation = std::move(simulation);
  _elapsedSeconds = 0.0;
  _direction = direction;
  _setValueInternal(_simulation->x(0));
  _setStatus(direction == Direction::Forward ? AnimationStatus::Forward : AnimationStatus::Reverse);
  _ticker.start();
}

void AnimationController::_onTick(time::Duration elapsed) {
  if (!_simulation) {
    return;
  }
  _elapsedSeconds = elapsed.count() / 1000.0;
  // The local pointer also keeps the simulation alive if a listener stops or replaces it.
  const auto simulation = _simulation;  // a listener may start another animation
  const bool done = simulation->isDone(_elapsedSeconds);
  _setValueInternal(simulation->x(_elapsedSeconds));
  // If a listener stopped or replaced the animation during the value update, the end of the old
  // one must not be reported.
  if (done && _simulation == simulation) {
    // Stopping comes before the status, so a status listener can start the next animation without
    // having it stopped here.
    stop();
    _setStatus(_direction == Direction::Forward ? AnimationStatus::Completed : AnimationStatus::Dismissed);
  }
}

void AnimationController::_setStatus(AnimationStatus status) {
  if (status != _status) {
    _status = status;
    _statuses.add(status);
  }
}

// A simulation may overshoot: with an upper bound of 1, samples of 1.2 and then 1.1 both clamp to
// 1, and listeners hear of it once at most.
void AnimationController::_setValueInternal(double value) {
  const double clamped = std::clamp(value, _lower, _upper);
  if (clamped != _value) {
    _value = clamped;
    _values.add(_value);
  }
}

}  // namespace zelk::anim

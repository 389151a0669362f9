#pragma once

#include "foundation/animation/curves.h"
#include "foundation/animation/simulation.h"
#include "foundation/animation/ticker.h"
#include "foundation/async/broadcast.h"

#include <memory>
#include <optional>

namespace zelk::anim {

enum class AnimationStatus { Dismissed, Forward, Reverse, Completed };

// A value between two bounds (0..1 unless given) moved by its own ticker.
// Listeners hear every value change (each frame while animating) and every
// status change. Stopping keeps the value where it stood.
class AnimationController {
 public:
  explicit AnimationController(time::Duration duration, FrameScheduler& scheduler = FrameScheduler::global(),
                               double lowerBound = 0.0, double upperBound = 1.0);
  AnimationController(const AnimationController&) = delete;
  AnimationController& operator=(const AnimationController&) = delete;

  [[nodiscard]] double value() const { return _value; }
  // Jumps to a value (clamped) and stops.
  void setValue(double value);
  // Units per second; 0 when not animating.
  [[nodiscard]] double velocity() const;
  [[nodiscard]] bool isAnimating() const { return _ticker.isActive(); }
  [[nodiscard]] AnimationStatus status() const { return _status; }
  [[nodiscard]] time::Duration duration() const { return _duration; }
  void setDuration(time::Duration duration) { _duration = duration; }
  [[nodiscard]] double lowerBound() const { return _lower; }
  [[nodiscard]] double upperBound() const { return _upper; }

  // To the upper bound; the time is the duration scaled by the distance left.
  void forward(std::optional<double> from = std::nullopt);
  // To the lower bound, likewise.
  void reverse(std::optional<double> from = std::nullopt);
  void animateTo(double target, std::optional<time::Duration> duration = std::nullopt, Curve curve = curves::linear());
  // Endless passes lower to upper (and back when `reverse`), continuing from the
  // current value rather than jumping to the lower bound.
  void repeat(bool reverse = false, std::optional<time::Duration> period = std::nullopt);
  // Drives the value by a simulation, clamped to the bounds.
  void animateWith(std::shared_ptr<Simulation> simulation);
  void stop();

  [[nodiscard]] async::Subscription addListener(std::function<void(double)> listener);
  [[nodiscard]] async::Subscription addStatusListener(std::function<void(AnimationStatus)> listener);

  void setTickerMode(std::shared_ptr<TickerMode> mode) { _ticker.setTickerMode(std::move(mode)); }
  [[nodiscard]] bool isMuted() const { return _ticker.isMuted(); }

 private:
  enum class Direction { Forward, Reverse };
  void _start(std::shared_ptr<Simulation> simulation, Direction direction);
  void _onTick(time::Duration elapsed);
  void _setStatus(AnimationStatus status);
  void _setValueInternal(double value);

  time::Duration _duration;
  double _lower, _upper;
  double _value;
  AnimationStatus _status = AnimationStatus::Dismissed;
  Direction _direction = Direction::Forward;
  std::shared_ptr<Simulation> _simulation;
  double _elapsedSeconds = 0.0;
  async::Broadcast<double> _values;
  async::Broadcast<AnimationStatus> _statuses;
  Ticker _ticker;
};

}  // namespace zelk::anim

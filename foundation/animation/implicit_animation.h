#pragma once

#include "foundation/animation/animation_controller.h"

namespace zelk::anim {

// A value that glides to each new target over a fixed duration along a curve, starting from
// wherever it stands when the target changes (also mid-way, also past the target when the
// curve overshoots). Until the first change it rests at its initial value without animating.
class ImplicitAnimation {
 public:
  ImplicitAnimation(double initial, time::Duration duration, Curve curve,
                    FrameScheduler& scheduler = FrameScheduler::global());

  // A new target restarts the glide from the current value; the same target changes nothing.
  void animateTo(double target);
  [[nodiscard]] double value() const;
  [[nodiscard]] double target() const { return _end; }
  [[nodiscard]] bool isAnimating() const { return _controller.isAnimating(); }

  [[nodiscard]] async::Subscription addListener(std::function<void(double)> listener) {
    return _controller.addListener([this, listener = std::move(listener)](double) { listener(value()); });
  }
  void setTickerMode(std::shared_ptr<TickerMode> mode) { _controller.setTickerMode(std::move(mode)); }

 private:
  double _begin;
  double _end;
  Curve _curve;
  AnimationController _controller;
};

}  // namespace zelk::anim

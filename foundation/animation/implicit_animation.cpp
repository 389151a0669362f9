/*
 * Runs a controller from 0 to 1 and maps its progress through the curve onto the stretch between
 * two stored end values.
 */
#include "foundation/animation/implicit_animation.h"

namespace zelk::anim {

ImplicitAnimation::ImplicitAnimation(double initial, time::Duration duration, Curve curve, FrameScheduler& scheduler)
    : _begin(initial), _end(initial), _curve(std::move(curve)), _controller(duration, scheduler) {
  _controller.setValue(1.0);
}

double ImplicitAnimation::value() const { return _begin + (_end - _begin) * _curve.transform(_controller.value()); }

void ImplicitAnimation::animateTo(double target) {
  if (target == _end) {
    return;
  }
  // Must come before _end changes, since value() reads both ends.
  _begin = value();
  _end = target;
  _controller.forward(0.0);
}

}  // namespace zelk::anim

/*
 * Turns three looping controllers into stepped values and passes them to the callbacks. Each tick
 * is rounded down to a coarse step before the angles or the dot value are read, so many ticks in a
 * row can report the same value.
 */
#include "app/screens/radar_animation.h"

#include "app/screens/devices_design.h"

#include <algorithm>
#include <cmath>

namespace zelk::screens {

using D = RadarMotionDesign;

RadarAnimation::RadarAnimation(QWidget* host, Callbacks callbacks,
                               ui::LifecycleAnimationMixin::TabVisibility isTabVisible, anim::FrameScheduler& scheduler)
    : _wedge1Controller(D::kWedge1Period, scheduler),
      _wedge2Controller(D::kWedge2Period, scheduler),
      _dotController(D::kDotPeriod, scheduler),
      _looping(host, {&_wedge1Controller, &_wedge2Controller, &_dotController}, std::move(isTabVisible)),
      _callbacks(std::move(callbacks)) {
  auto wedges = [this](double) {
    if (_callbacks.onWedges) {
      _callbacks.onWedges(wedge1Angle(), wedge2Angle());
    }
  };
  _wedge1Ticks = _wedge1Controller.addListener(wedges);
  _wedge2Ticks = _wedge2Controller.addListener(wedges);
  _dotTicks = _dotController.addListener([this](double) {
    const double v = dotValue();
    // Ticks within one step are dropped here, so onDots runs only when the stepped value differs
    // from the last one delivered.
    if (v != _shownDots && _callbacks.onDots) {
      _shownDots = v;
      _callbacks.onDots(v);
    }
  });
}

// If kStepsPerSecond were 10, a 16000 ms loop would have 160 steps, and a value of 0.504 would
// give floor(80.64) / 160 = 0.5. The clamp keeps a value of 1 on the last step, so the result
// stays below 1.
double RadarAnimation::stepped(const anim::AnimationController& loop) {
  const double steps = std::max<double>(1, static_cast<double>(loop.duration().count()) * kStepsPerSecond / 1000);
  return std::clamp(std::floor(loop.value() * steps), 0.0, steps - 1) / steps;
}

double RadarAnimation::wedge1Angle() const { return D::wedge1Angle(stepped(_wedge1Controller)); }
double RadarAnimation::wedge2Angle() const { return D::wedge2Angle(stepped(_wedge2Controller)); }
double RadarAnimation::dotValue() const { return stepped(_dotController); }

bool RadarAnimation::isRunning() const {
  return _wedge1Controller.isAnimating() && _wedge2Controller.isAnimating() && _dotController.isAnimating();
}

}  // namespace zelk::screens

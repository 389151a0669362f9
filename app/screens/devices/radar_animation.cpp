/*
 * Turns the ticks of three animation loops into radar updates at a fixed step rate. Each
 * controller's tick is checked against the scheduler's step grid, and only the first tick in a new
 * step refreshes that loop's shown value and calls back. The getters return these stored values,
 * so between steps they stay still while the controllers run on.
 */
#include "app/screens/devices/radar_animation.h"

#include "app/screens/devices/devices_design.h"
#include "foundation/animation/step_grid.h"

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
      _scheduler(scheduler),
      _callbacks(std::move(callbacks)) {
  _shown1 = stepped(_wedge1Controller);
  _shown2 = stepped(_wedge2Controller);
  _shownDots = stepped(_dotController);
  // Each loop's own tick updates its own value, so a frame in which both wedges step asks for
  // each band once.
  // A loop's value moves once per step of the grid (within a step each tick works out the same
  // place, give or take rounding).
  auto step = [this](const anim::AnimationController& loop, long long& lastStep, double& shown) {
    // At 30 steps a second, a 60 Hz display ticks about twice per step: the first tick updates the
    // value and the second returns false.
    const long long now = anim::StepGrid::stepAt(_scheduler.now(), kStepsPerSecond);
    if (now == lastStep) {
      return false;
    }
    lastStep = now;
    shown = stepped(loop);
    return true;
  };
  auto wedge = [this, step](const anim::AnimationController& loop, long long& lastStep, double& shown) {
    // The callback gets both angles, but only this loop's is refreshed here; the other is as of
    // its own last step.
    if (step(loop, lastStep, shown) && _callbacks.onWedges) {
      _callbacks.onWedges(wedge1Angle(), wedge2Angle());
    }
  };
  // The listeners copy the local lambdas, which end with the constructor. They also capture this,
  // so the object must stay at its address while they are subscribed.
  _wedge1Ticks = _wedge1Controller.addListener([this, wedge](double) { wedge(_wedge1Controller, _step1, _shown1); });
  _wedge2Ticks = _wedge2Controller.addListener([this, wedge](double) { wedge(_wedge2Controller, _step2, _shown2); });
  _dotTicks = _dotController.addListener([this, step](double) {
    if (step(_dotController, _stepDots, _shownDots) && _callbacks.onDots) {
      _callbacks.onDots(_shownDots);
    }
  });
}

double RadarAnimation::stepped(const anim::AnimationController& loop) const {
  // A loop at rest gives its exact value, since the clock no longer moves it.
  if (!loop.isAnimating()) {
    return loop.value();
  }
  return anim::StepGrid::valueAtStep(loop.value(), loop.duration(), _scheduler.now(), kStepsPerSecond);
}

double RadarAnimation::wedge1Angle() const { return D::wedge1Angle(_shown1); }
double RadarAnimation::wedge2Angle() const { return D::wedge2Angle(_shown2); }
double RadarAnimation::dotValue() const { return _shownDots; }

// One stopped loop is enough to make this false.
bool RadarAnimation::isRunning() const {
  return _wedge1Controller.isAnimating() && _wedge2Controller.isAnimating() && _dotController.isAnimating();
}

}  // namespace zelk::screens

#include "app/screens/radar_animation.h"

#include "app/screens/devices_design.h"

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
  _dotTicks = _dotController.addListener([this](double v) {
    if (_callbacks.onDots) {
      _callbacks.onDots(v);
    }
  });
}

double RadarAnimation::wedge1Angle() const { return D::wedge1Angle(_wedge1Controller.value()); }
double RadarAnimation::wedge2Angle() const { return D::wedge2Angle(_wedge2Controller.value()); }

bool RadarAnimation::isRunning() const {
  return _wedge1Controller.isAnimating() && _wedge2Controller.isAnimating() && _dotController.isAnimating();
}

}  // namespace zelk::screens

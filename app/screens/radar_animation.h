#pragma once

#include "app/core/mixins/lifecycle_animation_mixin.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"

#include <QWidget>

#include <functional>

namespace zelk::screens {

// The three endless loops of a devices view: the large wedge (16 s), the small wedge (12 s)
// and the dots (25 s), run by the lifecycle rule. A tick of either wedge calls onWedges with
// both start angles; a dot tick calls onDots with the dot loop's value.
class RadarAnimation {
 public:
  struct Callbacks {
    std::function<void(double wedge1Angle, double wedge2Angle)> onWedges;
    std::function<void(double dotValue)> onDots;
  };

  RadarAnimation(QWidget* host, Callbacks callbacks, ui::LifecycleAnimationMixin::TabVisibility isTabVisible = {},
                 anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  void startLooping() { _looping.startLooping(); }
  void syncAnimations() { _looping.syncAnimations(); }

  [[nodiscard]] double wedge1Angle() const;
  [[nodiscard]] double wedge2Angle() const;
  [[nodiscard]] const anim::AnimationController& wedge1() const { return _wedge1Controller; }
  [[nodiscard]] const anim::AnimationController& wedge2() const { return _wedge2Controller; }
  [[nodiscard]] const anim::AnimationController& dots() const { return _dotController; }
  [[nodiscard]] bool isRunning() const;

 private:
  anim::AnimationController _wedge1Controller;
  anim::AnimationController _wedge2Controller;
  anim::AnimationController _dotController;
  ui::LifecycleAnimationMixin _looping;
  Callbacks _callbacks;
  async::Subscription _wedge1Ticks, _wedge2Ticks, _dotTicks;
};

}  // namespace zelk::screens

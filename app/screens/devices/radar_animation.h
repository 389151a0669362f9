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
//
// The loops move in kStepsPerSecond steps a second, each at the loop's own place for that
// moment: the wedges' rims move some 9 pixels a step at the fastest on a desktop and the dots
// 4, where every display frame would repaint the radar twice as often for no visible gain.
// The steps fall on the frame clock's grid, as the background's do, so that a frame in which
// both move is one repaint.
class RadarAnimation {
 public:
  static constexpr int kStepsPerSecond = 30;

  struct Callbacks {
    std::function<void(double wedge1Angle, double wedge2Angle)> onWedges;
    std::function<void(double dotValue)> onDots;
  };

  RadarAnimation(QWidget* host, Callbacks callbacks, ui::LifecycleAnimationMixin::TabVisibility isTabVisible = {},
                 anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  void startLooping() { _looping.startLooping(); }
  void syncAnimations() { _looping.syncAnimations(); }

  // The angles and the dot value the radar shows: the loops' own, down to the last step.
  [[nodiscard]] double wedge1Angle() const;
  [[nodiscard]] double wedge2Angle() const;
  [[nodiscard]] double dotValue() const;
  // A loop's value at the last step of the grid, now.
  [[nodiscard]] double stepped(const anim::AnimationController& loop) const;
  [[nodiscard]] const anim::AnimationController& wedge1() const { return _wedge1Controller; }
  [[nodiscard]] const anim::AnimationController& wedge2() const { return _wedge2Controller; }
  [[nodiscard]] const anim::AnimationController& dots() const { return _dotController; }
  [[nodiscard]] bool isRunning() const;

 private:
  anim::AnimationController _wedge1Controller;
  anim::AnimationController _wedge2Controller;
  anim::AnimationController _dotController;
  ui::LifecycleAnimationMixin _looping;
  anim::FrameScheduler& _scheduler;
  Callbacks _callbacks;
  async::Subscription _wedge1Ticks, _wedge2Ticks, _dotTicks;
  // The loops' values at their last step, as of their last tick.
  double _shown1 = 0, _shown2 = 0, _shownDots = 0;
  long long _step1 = -1, _step2 = -1, _stepDots = -1;
};

}  // namespace zelk::screens

#pragma once

#include "foundation/animation/animation_controller.h"
#include "foundation/animation/app_lifecycle.h"
#include "foundation/async/subscription.h"
#include "foundation/time/clock.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace zelk::ui {

// The one rule for endless decorative animations: a looping controller runs
// only while the application is not paused and, for a host on a tab, while its
// tab is current. Hosts compose it, hand it their looping controllers (made and
// left stopped at 0) and call startLooping() at the end of their set-up; they keep
// non-looping controllers outside it. A paused loop keeps its value and resumes
// from there.
class LifecycleAnimationMixin {
 public:
  using TabVisibility = std::function<bool()>;

  LifecycleAnimationMixin(QWidget* host, std::vector<anim::AnimationController*> loopingControllers,
                          TabVisibility isTabVisible = {},
                          anim::AppLifecycle& lifecycle = anim::AppLifecycle::instance(),
                          time::Clock& clock = time::Clock::global());
  ~LifecycleAnimationMixin();
  LifecycleAnimationMixin(const LifecycleAnimationMixin&) = delete;
  LifecycleAnimationMixin& operator=(const LifecycleAnimationMixin&) = delete;

  // Starts observing the lifecycle and syncs once after the next frame, if the
  // host still exists then.
  void startLooping();
  // Brings every looping controller in line with the rule. Hosts with a tab test
  // call it whenever the current tab changes.
  void syncAnimations();

  [[nodiscard]] bool isAppActive() const { return _isAppActive; }
  [[nodiscard]] bool isTabVisible() const { return !_isTabVisible || _isTabVisible(); }

 private:
  void _onLifecycle(anim::AppLifecycleState state);

  QPointer<QWidget> _host;
  std::vector<anim::AnimationController*> _loopingControllers;
  TabVisibility _isTabVisible;
  anim::AppLifecycle& _lifecycle;
  time::Clock& _clock;
  bool _isAppActive = true;
  async::Subscription _observer;
  time::TimerHandle _postFrame;
};

}  // namespace zelk::ui

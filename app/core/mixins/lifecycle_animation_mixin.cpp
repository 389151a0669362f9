/*
 * Turns the application's lifecycle state and the host's tab test into stop and repeat calls on a
 * set of looping controllers. startLooping subscribes at once but leaves the first sync to a
 * zero-length timer. Every later change ends in syncAnimations, which may be called repeatedly
 * because it starts only controllers that stand still.
 */
#include "app/core/mixins/lifecycle_animation_mixin.h"

#include "foundation/animation/widget_ticker_mode.h"

namespace zelk::ui {

LifecycleAnimationMixin::LifecycleAnimationMixin(QWidget* host,
                                                 std::vector<anim::AnimationController*> loopingControllers,
                                                 TabVisibility isTabVisible, anim::AppLifecycle& lifecycle,
                                                 time::Clock& clock)
    : _host(host),
      _loopingControllers(std::move(loopingControllers)),
      _isTabVisible(std::move(isTabVisible)),
      _lifecycle(lifecycle),
      _clock(clock) {}

LifecycleAnimationMixin::~LifecycleAnimationMixin() {
  // Unregister first, so no notification reaches controllers being torn down.
  _observer.cancel();
  // The timer's callback captures this object and must not outlive it.
  _postFrame.cancel();
}

void LifecycleAnimationMixin::startLooping() {
  _observer = _lifecycle.listen([this](anim::AppLifecycleState state) { _onLifecycle(state); });
  // An application that is already paused must not have its loops started by the first sync.
  _isAppActive = !_lifecycle.isPaused();
  _postFrame = _clock.singleShot(time::Duration(0), [this] {
    if (!_host) {
      return;
    }
    // By now the host sits in its tree: follow the tab's ticker mode, if any.
    if (auto mode = anim::tickerModeFor(_host)) {
      for (auto* controller : _loopingControllers) {
        controller->setTickerMode(mode);
      }
    }
    syncAnimations();
  });
}

void LifecycleAnimationMixin::syncAnimations() {
  const bool run = _isAppActive && isTabVisible();
  for (auto* controller : _loopingControllers) {
    if (!run) {
      controller->stop();
    } else if (!controller->isAnimating()) {
      // Reached only by a stopped controller, so a further sync does not restart a running loop.
      controller->repeat();
    }
  }
}

void LifecycleAnimationMixin::_onLifecycle(anim::AppLifecycleState state) {
  // Inactive counts as active too: only Paused stops the loops.
  _isAppActive = state != anim::AppLifecycleState::Paused;
  syncAnimations();
}

}  // namespace zelk::ui

/*
 * Drives a widget host with two looping controllers from a virtual clock, so time passes only when
 * a test advances it. The host calls startLooping in its constructor, but the loops begin in a
 * zero-length timer, so a test advances the clock, if only by 0ms, before it expects motion. The
 * tests cover what holds a loop back (a pause, a hidden tab, a disabled ticker mode, a destroyed
 * host) and that it goes on from the value it held.
 */
#include "app/core/mixins/lifecycle_animation_mixin.h"

#include "foundation/animation/widget_ticker_mode.h"
#include "foundation/time/virtual_clock.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace zelk::ui {
namespace {

using namespace std::chrono_literals;

// A host as screens write them: its controllers, then the mixin, then startLooping.
class LoopingHost : public QWidget {
 public:
  LoopingHost(anim::FrameScheduler& scheduler, anim::AppLifecycle& lifecycle, time::Clock& clock,
              LifecycleAnimationMixin::TabVisibility tab = {}, QWidget* parent = nullptr)
      : QWidget(parent),
        fast(1000ms, scheduler),
        slow(4000ms, scheduler),
        mixin(this, {&fast, &slow}, std::move(tab), lifecycle, clock) {
    mixin.startLooping();
  }
  // Members are destroyed in reverse order, so the mixin drops its subscription and timer before
  // the controllers it points to disappear.
  anim::AnimationController fast;
  anim::AnimationController slow;
  LifecycleAnimationMixin mixin;
};

class LifecycleAnimationMixinTest : public ::testing::Test {
 protected:
  // Declared before the scheduler, which takes its address. The tests use this scheduler and
  // lifecycle instead of process-wide ones, so a pause stays within one test.
  time::VirtualClock clock;
  anim::FrameScheduler scheduler{&clock};
  anim::AppLifecycle lifecycle;
};

TEST_F(LifecycleAnimationMixinTest, StartsAfterTheFirstFrameFromZero) {
  LoopingHost host(scheduler, lifecycle, clock);
  EXPECT_FALSE(host.fast.isAnimating());
  EXPECT_EQ(host.fast.value(), 0.0);
  clock.advance(0ms);
  EXPECT_TRUE(host.fast.isAnimating());
  EXPECT_TRUE(host.slow.isAnimating());
  // 1600ms is 1.6 passes of the 1000ms loop, which leaves 0.6, and 0.4 of one 4000ms pass.
  clock.advance(1600ms);
  EXPECT_NEAR(host.fast.value(), 0.6, 0.02);  // one pass per second, wrapped
  EXPECT_NEAR(host.slow.value(), 0.4, 0.01);
}

TEST_F(LifecycleAnimationMixinTest, HostGoneBeforeTheFirstFrameNeverStarts) {
  auto host = std::make_unique<LoopingHost>(scheduler, lifecycle, clock);
  // The zero-length timer is still pending here. Destroying the host has to withdraw it, because
  // its callback uses the mixin.
  host.reset();
  clock.advance(100ms);
  EXPECT_FALSE(scheduler.isRunning());
  EXPECT_EQ(clock.pendingTimerCount(), 0);
}

TEST_F(LifecycleAnimationMixinTest, PauseKeepsTheValueAndResumeContinuesFromIt) {
  LoopingHost host(scheduler, lifecycle, clock);
  clock.advance(400ms);
  lifecycle.setState(anim::AppLifecycleState::Paused);
  const double held = host.fast.value();
  // About 0.4 is expected after 400ms; the looser bound only shows that the loop had moved well
  // away from 0.
  EXPECT_GT(held, 0.3);
  EXPECT_FALSE(host.fast.isAnimating());
  EXPECT_FALSE(scheduler.isRunning());  // no frames while paused
  clock.advance(5000ms);
  EXPECT_EQ(host.fast.value(), held);

  lifecycle.setState(anim::AppLifecycleState::Inactive);  // anything but paused resumes
  EXPECT_TRUE(host.fast.isAnimating());
  // No time has passed since the state change, so the loop runs again but its value has not moved.
  EXPECT_EQ(host.fast.value(), held);
  clock.advance(208ms);
  EXPECT_NEAR(host.fast.value(), held + 0.208, 0.02);
}

TEST_F(LifecycleAnimationMixinTest, SyncLeavesARunningLoopAlone) {
  LoopingHost host(scheduler, lifecycle, clock);
  clock.advance(304ms);
  const double before = host.fast.value();
  host.mixin.syncAnimations();
  EXPECT_EQ(host.fast.value(), before);
  clock.advance(96ms);
  // 304ms and 96ms add up to 400ms, hence 0.4. A loop begun again from 0 at the sync would show
  // about 0.1.
  EXPECT_NEAR(host.fast.value(), 0.4, 0.02);  // same run, no restart
}

TEST_F(LifecycleAnimationMixinTest, HiddenTabStopsAndResumesItsLoops) {
  int currentTab = 1;
  LoopingHost host(scheduler, lifecycle, clock, [&] { return currentTab == 1; });
  clock.advance(304ms);
  // Nothing watches this variable: the change takes effect at the next syncAnimations call.
  currentTab = 2;
  host.mixin.syncAnimations();
  EXPECT_FALSE(host.fast.isAnimating());
  const double held = host.fast.value();
  clock.advance(1000ms);
  currentTab = 1;
  host.mixin.syncAnimations();
  EXPECT_TRUE(host.fast.isAnimating());
  EXPECT_EQ(host.fast.value(), held);

  // The tab test is not asked while the application is paused.
  bool asked = false;
  LoopingHost other(scheduler, lifecycle, clock, [&] {
    asked = true;
    return true;
  });
  clock.advance(0ms);
  // The first sync has just asked the tab test, so the flag is cleared to observe the pause alone.
  asked = false;
  lifecycle.setState(anim::AppLifecycleState::Paused);
  EXPECT_FALSE(asked);
}

TEST_F(LifecycleAnimationMixinTest, FollowsTheTickerModeOfItsSubtree) {
  QWidget tab;
  // Installed before the clock first advances, since the mixin looks for the mode in its first
  // sync.
  const auto mode = anim::installTickerMode(&tab);
  LoopingHost host(scheduler, lifecycle, clock, {}, &tab);
  clock.advance(200ms);
  mode->setEnabled(false);
  const double held = host.fast.value();
  clock.advance(300ms);
  EXPECT_EQ(host.fast.value(), held);
  // The mixin takes no part in this switch: the controller follows the mode it was given and is
  // muted by it.
  EXPECT_TRUE(host.fast.isMuted());
  mode->setEnabled(true);
  clock.advance(16ms);
  EXPECT_GT(host.fast.value(), held);
}

}  // namespace
}  // namespace zelk::ui

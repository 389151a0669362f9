/*
 * Steps animation controllers and bare tickers through time with a virtual clock, so nothing here
 * waits in real time. Each controller or ticker is tied to a scheduler built on that clock;
 * advancing the clock runs the frames, and these move the values and call the listeners. A value
 * read in mid-flight is the one from the latest frame, hence the tolerances. Some tests also check
 * that the scheduler stops once no ticker needs frames. The spring formula is checked on its own,
 * without a clock.
 */
#include "foundation/animation/animation_controller.h"

#include "foundation/time/virtual_clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zelk::anim {
namespace {

using namespace std::chrono_literals;

class AnimationControllerTest : public ::testing::Test {
 protected:
  time::VirtualClock clock;
  // The scheduler is built on the clock's address, so the clock must be declared first and is
  // destroyed last.
  FrameScheduler scheduler{&clock};
};

TEST_F(AnimationControllerTest, ForwardAndReverseTakeTheirShareOfTheDuration) {
  AnimationController controller(300ms, scheduler);
  std::vector<AnimationStatus> statuses;
  auto sub = controller.addStatusListener([&](AnimationStatus s) { statuses.push_back(s); });

  controller.forward();
  EXPECT_TRUE(controller.isAnimating());
  clock.advance(160ms);
  // 160 of 300 ms is about 0.533; the tolerance of 0.06 amounts to 18 ms of motion.
  EXPECT_NEAR(controller.value(), 160.0 / 300, 0.06);
  clock.advance(160ms);
  EXPECT_EQ(controller.value(), 1.0);
  EXPECT_FALSE(controller.isAnimating());
  EXPECT_FALSE(scheduler.isRunning());  // no frames once nothing animates

  // Half the way back takes half the time.
  controller.reverse(0.5);
  // From 0.5 the way down takes 150 ms: after 96 ms about 0.18 is left, and 160 ms is past the
  // end.
  clock.advance(96ms);
  EXPECT_GT(controller.value(), 0.0);
  clock.advance(64ms);
  EXPECT_EQ(controller.value(), 0.0);
  EXPECT_EQ(statuses, (std::vector<AnimationStatus>{AnimationStatus::Forward, AnimationStatus::Completed,
                                                    AnimationStatus::Reverse, AnimationStatus::Dismissed}));
}

TEST_F(AnimationControllerTest, StopKeepsTheValueAndVelocityIsPerSecond) {
  AnimationController controller(1000ms, scheduler);
  controller.forward();
  clock.advance(400ms);
  // The whole range of 1.0 in 1000 ms makes 1 unit per second.
  EXPECT_NEAR(controller.velocity(), 1.0, 1e-6);
  const double held = controller.value();
  EXPECT_NEAR(held, 0.4, 0.02);
  controller.stop();
  clock.advance(500ms);
  EXPECT_EQ(controller.value(), held);
  EXPECT_EQ(controller.velocity(), 0.0);
  EXPECT_FALSE(controller.isAnimating());
}

TEST_F(AnimationControllerTest, RepeatContinuesFromTheCurrentValue) {
  AnimationController controller(1000ms, scheduler);
  controller.setValue(0.25);
  controller.repeat();
  EXPECT_EQ(controller.value(), 0.25);  // no jump back to 0
  clock.advance(496ms);
  EXPECT_NEAR(controller.value(), 0.746, 0.001);
  clock.advance(400ms);
  // 0.25 + 0.896 = 1.146; dropping the finished pass leaves 0.146.
  EXPECT_NEAR(controller.value(), 0.146, 0.02);  // wrapped past the end
  EXPECT_TRUE(controller.isAnimating());
  controller.stop();

  AnimationController pingPong(1000ms, scheduler);
  pingPong.repeat(true);
  clock.advance(1504ms);
  // 1000 ms up and 504 ms back down give 1 - 0.504 = 0.496.
  EXPECT_NEAR(pingPong.value(), 0.496, 0.01);
  EXPECT_LT(pingPong.velocity(), 0.0);  // on the way back
  pingPong.stop();
}

TEST_F(AnimationControllerTest, SpringStaysInBoundsAndSettles) {
  AnimationController controller(300ms, scheduler);
  controller.setValue(0.6);
  double lowest = 1.0, highest = 0.0;
  auto sub = controller.addListener([&](double v) {
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
  });
  // The damping is below critical (12 * 12 = 144, less than 4 * 600), so the free spring would
  // swing below 0. The clamp to the bounds is what keeps `lowest` from going negative.
  controller.animateWith(std::make_shared<SpringSimulation>(SpringDescription{1, 600, 12}, 0.6, 0.0, -2.0));
  clock.advance(3000ms);
  EXPECT_FALSE(controller.isAnimating());
  EXPECT_GE(lowest, 0.0);
  EXPECT_LE(highest, 0.6);
  EXPECT_NEAR(controller.value(), 0.0, 1e-3);
  // Coming to rest at the lower bound counts as dismissed, although reverse() was not called.
  EXPECT_EQ(controller.status(), AnimationStatus::Dismissed);
}

TEST(SpringSimulation, MatchesTheDampedOscillator) {
  // Underdamped: m 1, k 600, c 12 -> w = sqrt(2400 - 144) / 2, r = -6.
  const SpringSimulation spring({1, 600, 12}, 1.0, 0.0, 0.0);
  const double w = std::sqrt(2400.0 - 144.0) / 2.0;
  for (double t : {0.0, 0.05, 0.1, 0.3}) {
    // The 6 / w on the sine cancels the slope of the decay at t = 0, which matches a spring
    // released at rest.
    const double expected = std::exp(-6 * t) * (std::cos(w * t) + 6.0 / w * std::sin(w * t));
    EXPECT_NEAR(spring.x(t), expected, 1e-9) << t;
  }
  EXPECT_NEAR(spring.dx(0.0), 0.0, 1e-9);
  EXPECT_LT(spring.x(0.1), 0.0);  // swings past the rest position
  EXPECT_FALSE(spring.isDone(0.2));
  EXPECT_TRUE(spring.isDone(3.0));
  // Critically and over-damped springs never cross the end.
  for (const SpringDescription d : {SpringDescription{1, 100, 20}, SpringDescription{1, 100, 40}}) {
    // Damping 20 is exactly critical, since 20 * 20 = 4 * 1 * 100, and 40 lies above it.
    const SpringSimulation s(d, 1.0, 0.0, 0.0);
    for (double t = 0; t < 2; t += 0.05) {
      EXPECT_GE(s.x(t), -1e-9) << d.damping << " t=" << t;
    }
    EXPECT_NEAR(s.dx(0.0), 0.0, 1e-9);
  }
}

TEST_F(AnimationControllerTest, MutedTickersGetNoFrames) {
  auto mode = std::make_shared<TickerMode>();
  AnimationController controller(1000ms, scheduler);
  controller.setTickerMode(mode);
  controller.forward();
  clock.advance(200ms);
  const double before = controller.value();
  mode->setEnabled(false);
  EXPECT_FALSE(scheduler.isRunning());
  clock.advance(300ms);
  EXPECT_EQ(controller.value(), before);
  EXPECT_TRUE(controller.isAnimating());
  mode->setEnabled(true);
  clock.advance(16ms);
  // 200 + 300 + 16 = 516 ms since the start: the value catches up in one step instead of resuming
  // from 0.2.
  EXPECT_NEAR(controller.value(), 0.516, 0.02);  // time ran on while muted
  controller.stop();
}

TEST_F(AnimationControllerTest, ListenerMayRestartFromCompletion) {
  AnimationController controller(100ms, scheduler);
  int cycles = 0;
  auto sub = controller.addStatusListener([&](AnimationStatus s) {
    // The && leaves the count alone for any status but Completed. The restart passes 0.0 because
    // the controller stands at the upper bound, with no distance left to run.
    if (s == AnimationStatus::Completed && ++cycles < 3) {
      controller.forward(0.0);
    }
  });
  controller.forward();
  clock.advance(1000ms);
  EXPECT_EQ(cycles, 3);
  EXPECT_FALSE(controller.isAnimating());
}

// A frame calls the tickers registered when it began: one stopped by another's callback in that
// frame gets no tick, one started in it ticks from the next frame; frame after frame, as the
// set of tickers grows and shrinks.
TEST(FrameSchedulerTest, TickersStartedOrStoppedDuringAFrame) {
  time::VirtualClock clock;
  FrameScheduler scheduler(&clock);
  std::vector<std::string> log;
  std::vector<std::unique_ptr<Ticker>> extra;
  Ticker late([&](time::Duration) { log.push_back("late"); }, scheduler);
  Ticker victim([&](time::Duration) { log.push_back("victim"); }, scheduler);
  int frame = 0;
  Ticker first(
      [&](time::Duration) {
        log.push_back("first");
        ++frame;
        if (frame == 1) {
          victim.stop();
          late.start();
        } else if (frame == 2) {
          for (int i = 0; i < 9; ++i) {
            extra.push_back(std::make_unique<Ticker>([&](time::Duration) { log.push_back("extra"); }, scheduler));
            extra.back()->start();
          }
        } else if (frame == 4) {
          // Destroying tickers in mid-frame takes them out of that frame too: none of the nine
          // logs in frame 4.
          extra.clear();
        }
      },
      scheduler);
  // `first` has to start before `victim`, so that in frame 1 its callback runs early enough to
  // stop `victim` before its turn.
  first.start();
  victim.start();
  for (int i = 0; i < 5; ++i) {
    clock.advance(FrameScheduler::kFrameInterval);
  }
  // By frame: 1 logs first; 2 and 3 log first, late; the nine extras started in frame 2 follow at
  // the end of 3; 4 and 5 log first, late.
  std::vector<std::string> expected{"first", "first", "late", "first", "late"};
  expected.insert(expected.end(), 9, "extra");
  expected.insert(expected.end(), {"first", "late", "first", "late"});
  EXPECT_EQ(log, expected);
  first.stop();
  late.stop();
  EXPECT_FALSE(scheduler.isRunning());
}

}  // namespace
}  // namespace zelk::anim

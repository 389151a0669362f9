/*
 * Follows a gliding value on a virtual clock through target changes, a reversal in mid-glide and a
 * curve that overshoots.
 */
#include "foundation/animation/implicit_animation.h"

#include "foundation/time/virtual_clock.h"

#include <gtest/gtest.h>

namespace zelk::anim {
namespace {

using namespace std::chrono_literals;

TEST(ImplicitAnimationTest, GlidesFromWhereItStandsToEachNewTarget) {
  time::VirtualClock clock;
  FrameScheduler scheduler(&clock);
  ImplicitAnimation value(3, time::Duration(160), curves::linear(), scheduler);
  EXPECT_EQ(value.value(), 3);
  EXPECT_FALSE(value.isAnimating());
  int heard = 0;
  const auto listening = value.addListener([&](double) { ++heard; });

  value.animateTo(19);
  EXPECT_EQ(value.value(), 3);
  clock.advance(80ms);
  // Half of the 160 ms covers half the way from 3 to 19: 3 + 8 = 11.
  EXPECT_NEAR(value.value(), 11, 1e-9);
  EXPECT_GT(heard, 0);
  // Turning round mid-way starts from the value now and takes the whole duration again.
  value.animateTo(3);
  EXPECT_NEAR(value.value(), 11, 1e-9);
  clock.advance(80ms);
  // The new glide runs from 11 to 3, so its middle is 7.
  EXPECT_NEAR(value.value(), 7, 1e-9);
  clock.advance(80ms);
  EXPECT_EQ(value.value(), 3);
  EXPECT_FALSE(value.isAnimating());
  // The same target again changes nothing.
  value.animateTo(3);
  EXPECT_FALSE(value.isAnimating());
  EXPECT_EQ(value.target(), 3);
}

TEST(ImplicitAnimationTest, AnOvershootingCurveCarriesPastTheTarget) {
  time::VirtualClock clock;
  FrameScheduler scheduler(&clock);
  ImplicitAnimation value(0, time::Duration(400), curves::elasticOut(), scheduler);
  value.animateTo(1);
  double highest = 0;
  // 30 steps of 16 ms make 480 ms, enough to finish the 400 ms glide. The peak of about 1.25 comes
  // near 80 ms, so the value has to be sampled along the way.
  for (int i = 0; i < 30; ++i) {
    clock.advance(16ms);
    highest = std::max(highest, value.value());
  }
  EXPECT_GT(highest, 1.0);
  EXPECT_EQ(value.value(), 1.0);
}

}  // namespace
}  // namespace zelk::anim

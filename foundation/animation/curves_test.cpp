/*
 * Checks the curves against formulas written out separately here, and intervals and sequences
 * against values worked out by hand. Both ends are compared exactly, the Bezier curves in between
 * only within the error of their numeric search.
 */
#include "foundation/animation/curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace zelk::anim {
namespace {

// One coordinate of the curve at parameter s; the end points 0 and 1 are built in.
double bezier(double p1, double p2, double s) {
  return 3 * p1 * (1 - s) * (1 - s) * s + 3 * p2 * (1 - s) * s * s + s * s * s;
}

TEST(Curves, CubicsFollowTheirBezier) {
  const struct {
    const char* name;
    Curve curve;
    double a, b, c, d;
  } cases[] = {
      {"easeOutCubic", curves::easeOutCubic(), 0.215, 0.61, 0.355, 1.0},
      {"easeInCubic", curves::easeInCubic(), 0.55, 0.055, 0.675, 0.19},
      {"easeInOut", curves::easeInOut(), 0.42, 0.0, 0.58, 1.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.curve.transform(0.0), 0.0) << c.name;
    EXPECT_EQ(c.curve.transform(1.0), 1.0) << c.name;
    // s is the Bezier parameter, not the progress. Taking x and y from the same s gives a point on
    // the curve without having to solve for s.
    for (double s : {0.1, 0.25, 0.5, 0.75, 0.9}) {
      const double x = bezier(c.a, c.c, s);
      EXPECT_NEAR(c.curve.transform(x), bezier(c.b, c.d, s), 1e-5) << c.name << " s=" << s;
    }
  }
  // Shapes: ease-out is ahead of linear, ease-in behind, ease-in-out symmetric.
  EXPECT_GT(curves::easeOutCubic().transform(0.3), 0.5);
  EXPECT_LT(curves::easeInCubic().transform(0.5), 0.25);
  EXPECT_NEAR(curves::easeInOut().transform(0.5), 0.5, 1e-5);
}

TEST(Curves, ElasticOutWithPeriodPointFour) {
  const Curve elastic = curves::elasticOut();
  for (double t : {0.05, 0.1, 0.2, 0.3, 0.5, 0.8}) {
    const double expected = std::pow(2.0, -10 * t) * std::sin((t - 0.1) * 2 * std::numbers::pi / 0.4) + 1.0;
    EXPECT_NEAR(elastic.transform(t), expected, 1e-12) << t;
  }
  // At 0.2 the sine is at its peak: 2^-2 * 1 + 1 = 1.25.
  EXPECT_GT(elastic.transform(0.2), 1.0);  // overshoots
  EXPECT_EQ(elastic.transform(1.0), 1.0);
}

TEST(Curves, IntervalsAndSequences) {
  const Curve part = interval(0.2, 0.6);
  const struct {
    double t, expected;
  } points[] = {{0.0, 0.0}, {0.1, 0.0}, {0.2, 0.0}, {0.4, 0.5}, {0.6, 1.0}, {0.9, 1.0}};
  for (const auto& p : points) {
    EXPECT_NEAR(part.transform(p.t), p.expected, 1e-12) << p.t;
  }
  // 0.25 is halfway through 0..0.5, so the inner curve is asked for 0.5.
  EXPECT_NEAR(interval(0.0, 0.5, curves::easeInCubic()).transform(0.25), curves::easeInCubic().transform(0.5), 1e-12);

  // The glass buttons' press bounce.
  const TweenSequence bounce({{{1.0, 0.88}, curves::easeInCubic(), 20}, {{0.88, 1.0}, curves::elasticOut(), 80}});
  EXPECT_DOUBLE_EQ(bounce.at(0.0), 1.0);
  // The weights add up to 100, so the first tween covers 0..0.2 and 0.1 is its middle.
  EXPECT_NEAR(bounce.at(0.1), 1.0 - 0.12 * curves::easeInCubic().transform(0.5), 1e-9);
  EXPECT_NEAR(bounce.at(0.2), 0.88, 1e-9);
  // (0.6 - 0.2) / 0.8 = 0.5, the middle of the second tween.
  EXPECT_NEAR(bounce.at(0.6), 0.88 + 0.12 * curves::elasticOut().transform(0.5), 1e-9);
  EXPECT_DOUBLE_EQ(bounce.at(1.0), 1.0);
}

}  // namespace
}  // namespace zelk::anim

#include "foundation/paint/path_metrics.h"

#include "foundation/paint/svg_path_parser.h"

#include <QLineF>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace zelk::paint {
namespace {

constexpr double kPi = std::numbers::pi;

QPainterPath path(const char* data) { return SvgPathParser::parse(QString::fromLatin1(data)).value(); }

void expectPoint(const QPointF& actual, const QPointF& expected, double tolerance = 1e-6) {
  EXPECT_NEAR(actual.x(), expected.x(), tolerance);
  EXPECT_NEAR(actual.y(), expected.y(), tolerance);
}

TEST(PathMetricsTest, ContoursAreMeasuredInOrderAndEmptyOnesLeftOut) {
  struct Case {
    const char* data;
    std::vector<double> lengths;
    std::vector<bool> closed;
  };
  const std::vector<Case> cases{
      {"M0 0 L10 0 L10 10", {20}, {false}},
      {"M0 0 H10 V10 H0 Z", {40}, {true}},
      {"M0 0 L10 0 M20 0 L20 5", {10, 5}, {false, false}},
      // A lone moveto and a segment going nowhere have no length.
      {"M0 0 M5 5 L6 5", {1}, {false}},
      {"M1 1 L1 1 M2 2 L2 3", {1}, {false}},
      {"M0 0 L3 4 Z M10 10 l1 0", {10, 1}, {true, false}},
  };
  for (const Case& c : cases) {
    const auto contours = PathMetrics::measure(path(c.data));
    ASSERT_EQ(contours.size(), c.lengths.size()) << c.data;
    for (std::size_t i = 0; i < contours.size(); ++i) {
      EXPECT_NEAR(contours[i].length(), c.lengths[i], 1e-9) << c.data;
      EXPECT_EQ(contours[i].isClosed(), c.closed[i]) << c.data;
    }
  }
  EXPECT_TRUE(PathMetrics::measure(QPainterPath()).empty());
}

TEST(PathMetricsTest, CurvesAreMeasuredAlongTheirLength) {
  // A circle of radius 10 from two half arcs, starting at (10, 0) and running clockwise.
  const auto circle = PathMetrics::measure(path("M10 0 A10 10 0 1 1 -10 0 A10 10 0 1 1 10 0"));
  ASSERT_EQ(circle.size(), 1u);
  const double length = circle[0].length();
  // Quarter-circle cubics run 1.3e-4 longer than the circle.
  EXPECT_NEAR(length, 20 * kPi * 1.000131, 1e-3);
  EXPECT_TRUE(circle[0].isClosed());
  // Points by distance lie where the angle says, not where the curve parameter would.
  for (int i = 0; i <= 16; ++i) {
    const double angle = 2 * kPi * i / 16;
    // The cubic circle itself strays up to 2.7e-4 of the radius from the true one.
    expectPoint(circle[0].pointAt(length * i / 16), {10 * std::cos(angle), 10 * std::sin(angle)}, 4e-3);
  }
  // A strongly uneven cubic against a dense sampling of it.
  const QPainterPath uneven = path("M0 0 C0 0 0 0 100 50");
  double sampled = 0;
  for (int i = 1; i <= 100000; ++i) {
    sampled += QLineF(uneven.pointAtPercent((i - 1) / 1e5), uneven.pointAtPercent(i / 1e5)).length();
  }
  EXPECT_NEAR(PathMetrics::measure(uneven)[0].length(), sampled, 1e-4 * sampled);
}

TEST(PathMetricsTest, ExtractCutsThePartBetweenTwoDistances) {
  const auto corner = PathMetrics::measure(path("M0 0 L10 0 L10 10"))[0];
  const QPainterPath part = corner.extract(5, 15);
  ASSERT_EQ(part.elementCount(), 3);
  expectPoint(part.elementAt(0), {5, 0});
  expectPoint(part.elementAt(1), {10, 0});
  expectPoint(part.elementAt(2), {10, 5});

  // Within one line, and clamped to the contour's ends.
  const QPainterPath inside = corner.extract(1, 2);
  ASSERT_EQ(inside.elementCount(), 2);
  expectPoint(inside.elementAt(0), {1, 0});
  expectPoint(inside.elementAt(1), {2, 0});
  EXPECT_NEAR(PathMetrics::measure(corner.extract(-5, 50))[0].length(), 20, 1e-9);
  EXPECT_TRUE(corner.extract(12, 4).isEmpty());

  // Cuts out of curves keep the curve: their lengths and ends match the distances asked for.
  const auto wave = PathMetrics::measure(path("M0 0 C10 20 20 -20 30 0 S50 10 60 0"))[0];
  for (const auto& [from, to] : std::vector<std::pair<double, double>>{
           {0, wave.length()}, {0, 3}, {2, 9}, {wave.length() * 0.3, wave.length() * 0.8}, {7, wave.length()}}) {
    const QPainterPath cut = wave.extract(from, to);
    const auto measured = PathMetrics::measure(cut);
    ASSERT_EQ(measured.size(), 1u);
    EXPECT_NEAR(measured[0].length(), to - from, 2e-3 * wave.length()) << from << ".." << to;
    expectPoint(cut.elementAt(0), wave.pointAt(from), 1e-6);
    expectPoint(cut.currentPosition(), wave.pointAt(to), 2e-2);
  }
}

TEST(PathMetricsTest, TheHomeIconIsOneClosedContourOfKnownLength) {
  // The house outline the bottom bar draws: lines and quarter-circle corners.
  const QPainterPath home = path(
      "M2.5 10.9384C2.5 9.71422 3.06058 8.55744 4.02142 7.79888L9.52142 3.45677C10.9747 2.30948 13.0253 2.30948 "
      "14.4786 3.45677L19.9786 7.79888C20.9394 8.55744 21.5 9.71422 21.5 10.9384V17.5C21.5 19.7091 19.7091 21.5 17.5 "
      "21.5H16C15.4477 21.5 15 21.0523 15 20.5V17.5C15 16.3954 14.1046 15.5 13 15.5H11C9.89543 15.5 9 16.3954 9 "
      "17.5V20.5C9 21.0523 8.55228 21.5 8 21.5H6.5C4.29086 21.5 2.5 19.7091 2.5 17.5L2.5 10.9384Z");
  const auto contours = PathMetrics::measure(home);
  ASSERT_EQ(contours.size(), 1u);
  EXPECT_TRUE(contours[0].isClosed());
  // 72.69894 by dense sampling of the same curves.
  EXPECT_NEAR(contours[0].length(), 72.69894, 2e-3);
  expectPoint(contours[0].pointAt(0), {2.5, 10.9384});
  expectPoint(contours[0].pointAt(contours[0].length()), {2.5, 10.9384});
}

}  // namespace
}  // namespace zelk::paint

#include "foundation/paint/svg_path_parser.h"

#include "foundation/paint/path_metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace zelk::paint {
namespace {

constexpr double kPi = std::numbers::pi;

QPainterPath parsed(const char* data) {
  SvgPathError error;
  const auto path = SvgPathParser::parse(QString::fromLatin1(data), &error);
  EXPECT_TRUE(path) << data << ": " << error.message.toStdString() << " at " << error.offset;
  return path.value_or(QPainterPath());
}

// The path's elements as (type, x, y), control points included.
struct Element {
  QPainterPath::ElementType type;
  double x, y;
};
constexpr auto M = QPainterPath::MoveToElement;
constexpr auto L = QPainterPath::LineToElement;
constexpr auto C = QPainterPath::CurveToElement;
constexpr auto D = QPainterPath::CurveToDataElement;

void expectElements(const QPainterPath& path, const std::vector<Element>& expected, const char* data) {
  ASSERT_EQ(path.elementCount(), static_cast<int>(expected.size())) << data;
  for (int i = 0; i < path.elementCount(); ++i) {
    const auto e = path.elementAt(i);
    EXPECT_EQ(e.type, expected[i].type) << data << " element " << i;
    EXPECT_NEAR(e.x, expected[i].x, 1e-9) << data << " element " << i;
    EXPECT_NEAR(e.y, expected[i].y, 1e-9) << data << " element " << i;
  }
}

TEST(SvgPathParserTest, EveryCommandAbsoluteRelativeAndRepeated) {
  struct Case {
    const char* data;
    std::vector<Element> elements;
  };
  const std::vector<Case> cases{
      {"M10 20 L30 40", {{M, 10, 20}, {L, 30, 40}}},
      {"m10 20 l20 20", {{M, 10, 20}, {L, 30, 40}}},
      // Coordinate pairs after a moveto are linetos, relative after a relative moveto.
      {"M10 20 30 40 50 60", {{M, 10, 20}, {L, 30, 40}, {L, 50, 60}}},
      {"m10 20 20 20 10 0", {{M, 10, 20}, {L, 30, 40}, {L, 40, 40}}},
      {"M0 0 H10 V10 h-5 v-5", {{M, 0, 0}, {L, 10, 0}, {L, 10, 10}, {L, 5, 10}, {L, 5, 5}}},
      {"M0 0 H10 20 v5 5", {{M, 0, 0}, {L, 10, 0}, {L, 20, 0}, {L, 20, 5}, {L, 20, 10}}},
      {"M0 0 C0 10 10 10 10 0", {{M, 0, 0}, {C, 0, 10}, {D, 10, 10}, {D, 10, 0}}},
      {"M5 5 c0 10 10 10 10 0 0 -10 10 -10 10 0",
       {{M, 5, 5}, {C, 5, 15}, {D, 15, 15}, {D, 15, 5}, {C, 15, -5}, {D, 25, -5}, {D, 25, 5}}},
      // The smooth cubic mirrors the last control point about the current point...
      {"M0 0 C0 10 10 10 10 0 S20 -10 20 0",
       {{M, 0, 0}, {C, 0, 10}, {D, 10, 10}, {D, 10, 0}, {C, 10, -10}, {D, 20, -10}, {D, 20, 0}}},
      {"M0 0 c0 10 10 10 10 0 s10 -10 10 0",
       {{M, 0, 0}, {C, 0, 10}, {D, 10, 10}, {D, 10, 0}, {C, 10, -10}, {D, 20, -10}, {D, 20, 0}}},
      // ...and starts at the current point when no cubic came before.
      {"M0 0 L5 0 S10 10 20 0", {{M, 0, 0}, {L, 5, 0}, {C, 5, 0}, {D, 10, 10}, {D, 20, 0}}},
      // Quadratics become cubics with control points 2/3 of the way to the quadratic's.
      {"M0 0 Q15 15 30 0", {{M, 0, 0}, {C, 10, 10}, {D, 20, 10}, {D, 30, 0}}},
      {"M0 0 q15 15 30 0 t30 0",
       {{M, 0, 0}, {C, 10, 10}, {D, 20, 10}, {D, 30, 0}, {C, 40, -10}, {D, 50, -10}, {D, 60, 0}}},
      {"M0 0 T30 0", {{M, 0, 0}, {C, 0, 0}, {D, 10, 0}, {D, 30, 0}}},
      // After a closepath the next segment starts at the subpath's start; a moveto after it is
      // relative to that start.
      {"M0 0 L10 0 L10 10 Z L20 20", {{M, 0, 0}, {L, 10, 0}, {L, 10, 10}, {L, 0, 0}, {M, 0, 0}, {L, 20, 20}}},
      {"M2 2 l10 0 l0 10 z m5 5 l1 1", {{M, 2, 2}, {L, 12, 2}, {L, 12, 12}, {L, 2, 2}, {M, 7, 7}, {L, 8, 8}}},
      // Separators: commas, any white space, none where the grammar allows.
      {" M 1,2\tL\n3 , 4, 5,6 ", {{M, 1, 2}, {L, 3, 4}, {L, 5, 6}}},
      {"M.5.5l1e1-2E0", {{M, 0.5, 0.5}, {L, 10.5, -1.5}}},
      {"M-1-2L+3-.5", {{M, -1, -2}, {L, 3, -0.5}}},
      {"M1.5e+1 2e-1", {{M, 15, 0.2}}},
  };
  for (const Case& c : cases) {
    expectElements(parsed(c.data), c.elements, c.data);
  }
}

TEST(SvgPathParserTest, ArcsPassThroughTheirKnownPointsAtTheirLengths) {
  struct Case {
    const char* data;
    QPointF midpoint;  // the point half way along
    double length;
  };
  const double halfEllipse = kPi * (3 * (20 + 10) - std::sqrt((3 * 20 + 10) * (20 + 3 * 10))) / 2;  // Ramanujan
  const std::vector<Case> cases{
      // The sweep flag picks the side: 1 runs clockwise on screen (y down).
      {"M0 0 A10 10 0 0 1 20 0", {10, -10}, 10 * kPi},
      {"M0 0 A10 10 0 0 0 20 0", {10, 10}, 10 * kPi},
      {"M0 0 a10 10 0 0 1 20 0", {10, -10}, 10 * kPi},
      // Flags need no separators.
      {"M0 0a10 10 0 0120 0", {10, -10}, 10 * kPi},
      // The large-arc flag: three quarters round the centre (0, 10) instead of one quarter.
      {"M0 0 A10 10 0 1 0 10 10", {10 * std::cos(0.75 * kPi), 10 + 10 * std::sin(0.75 * kPi)}, 15 * kPi},
      {"M0 0 A10 10 0 0 1 10 10", {10 * std::cos(-0.25 * kPi), 10 + 10 * std::sin(-0.25 * kPi)}, 5 * kPi},
      // Radii too small to reach grow to the half circle.
      {"M0 0 A1 1 0 0 1 20 0", {10, -10}, 10 * kPi},
      // A zero radius is a straight line.
      {"M0 0 A0 5 0 0 1 10 0", {5, 0}, 10},
      // A rotated ellipse: the major axis turned upright.
      {"M0 0 A20 10 90 0 1 0 40", {10, 20}, halfEllipse},
      {"M0 0 A20 10 90 0 0 0 40", {-10, 20}, halfEllipse},
      // Negative radii count as positive.
      {"M0 0 A-10 -10 0 0 1 20 0", {10, -10}, 10 * kPi},
  };
  for (const Case& c : cases) {
    const auto contours = PathMetrics::measure(parsed(c.data));
    ASSERT_EQ(contours.size(), 1u) << c.data;
    EXPECT_NEAR(contours[0].length(), c.length, 1e-3 * c.length) << c.data;
    const QPointF mid = contours[0].pointAt(contours[0].length() / 2);
    EXPECT_NEAR(mid.x(), c.midpoint.x(), 1e-2) << c.data;
    EXPECT_NEAR(mid.y(), c.midpoint.y(), 1e-2) << c.data;
  }
  // An arc to its own start point draws nothing.
  EXPECT_TRUE(PathMetrics::measure(parsed("M5 5 A10 10 0 1 1 5 5")).empty());
}

TEST(SvgPathParserTest, EmptyDataIsAnEmptyPath) {
  for (const char* data : {"", "   ", "\n\t"}) {
    const auto path = SvgPathParser::parse(QString::fromLatin1(data));
    ASSERT_TRUE(path) << '"' << data << '"';
    EXPECT_EQ(path->elementCount(), 0);
  }
}

TEST(SvgPathParserTest, MalformedDataIsRefusedWithItsOffset) {
  struct Case {
    const char* data;
    qsizetype offset;
  };
  const std::vector<Case> cases{
      {"L10 10", 0},                    // no moveto first
      {"10 10", 0},                     //
      {"M10", 3},                       // a coordinate missing
      {"M10 10 L", 8},                  // a command without arguments
      {"M10 10 L M5 5", 9},             //
      {"M10 10 L5,", 10},               // a dangling comma
      {"M10,,10", 4},                   // two commas
      {"M10 10 X5 5", 7},               // an unknown command
      {"M10 10 L1e", 9},                // an exponent without digits
      {"M10 10 A5 5 0 2 1 10 10", 14},  // a flag that is not 0 or 1
      {"M10 10 A5 5 0 1", 15},          // an arc cut short
      {"M10 10 Z 5 5", 9},              // closepath takes no numbers
      {"M10 10 L5 5 #", 12},            // a stray character
      {"M1e999 0", 1},                  // out of range
      {"M10 10 L.", 8},                 // a lone point is no number
      {"M10 10 L-", 8},                 //
  };
  for (const Case& c : cases) {
    SvgPathError error;
    const auto path = SvgPathParser::parse(QString::fromLatin1(c.data), &error);
    EXPECT_FALSE(path) << c.data;
    EXPECT_EQ(error.offset, c.offset) << c.data << ": " << error.message.toStdString();
    EXPECT_FALSE(error.message.isEmpty()) << c.data;
  }
}

TEST(SvgPathParserTest, HostileInputEndsWithoutACrash) {
  // Long runs of digits, deep repeats and binary noise: either a path or a refusal, quickly.
  QString digits = QStringLiteral("M") + QString(100000, u'9') + QStringLiteral(" 0");
  EXPECT_FALSE(SvgPathParser::parse(digits));
  QString repeats = QStringLiteral("M0 0");
  for (int i = 0; i < 20000; ++i) {
    repeats += QStringLiteral(" a1 1 0 1 1 2 0");
  }
  const auto many = SvgPathParser::parse(repeats);
  ASSERT_TRUE(many);
  EXPECT_GT(many->elementCount(), 20000);
  QString noise;
  for (int i = 0; i < 4096; ++i) {
    noise += QChar(static_cast<char16_t>((i * 7919) % 0xD7FF + 1));
  }
  EXPECT_FALSE(SvgPathParser::parse(QStringLiteral("M0 0") + noise));
}

}  // namespace
}  // namespace zelk::paint

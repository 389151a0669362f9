#include "app/core/widgets/buttons/zelk_toggle.h"

#include "app/core/theme/zelk_gradients.h"
#include "app/core/widgets/buttons/liquid_curve.h"
#include "app/core/widgets/reference_images.h"
#include "foundation/time/virtual_clock.h"

#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace zelk::ui {
namespace {

using namespace std::chrono_literals;
using zelk::ui::testing::saveReference;
using zelk::ui::testing::transparentImage;

TEST(LiquidCurveTest, OvershootsOnceAndLandsExactly) {
  EXPECT_EQ(LiquidCurve::transform(0), 0.0);
  EXPECT_EQ(LiquidCurve::transform(1), 1.0);
  // First reaches 1 at t = 0.278, peaks near 1.137 at t = 0.447, stands near 0.985 at the end.
  double firstOne = -1, peak = 0, peakAt = 0;
  for (int i = 1; i < 10000; ++i) {
    const double t = i / 10000.0;
    const double v = LiquidCurve::transform(t);
    if (firstOne < 0 && v >= 1) {
      firstOne = t;
    }
    if (v > peak) {
      peak = v;
      peakAt = t;
    }
  }
  EXPECT_NEAR(firstOne, 0.278, 1e-3);
  EXPECT_NEAR(peak, 1.137, 1e-3);
  EXPECT_NEAR(peakAt, 0.447, 1e-3);
  EXPECT_NEAR(LiquidCurve::transform(0.9999), 0.985, 1e-3);
  EXPECT_NEAR(LiquidCurve::transform(0.5), 1 - std::exp(-2.0) * std::cos(0.9 * std::numbers::pi), 1e-12);
  EXPECT_DOUBLE_EQ(LiquidCurve::kFrequency, 1.8 * std::numbers::pi);
}

TEST(ToggleBorderPainterTest, HighlightAndRepaintRules) {
  EXPECT_EQ(ToggleBorderPainter::highlight(0).rgba(), 0x80FFFFFFu);
  EXPECT_EQ(ToggleBorderPainter::highlight(1).rgba(), 0xB3FFFFFFu);
  EXPECT_EQ(ToggleBorderPainter::highlight(0.5).alpha(), 154);  // (128 + 179) / 2, rounded
  const ToggleBorderPainter base(12.75, 0.5, 1);
  EXPECT_FALSE(ToggleBorderPainter(20, 0.5, 1).shouldRepaint(base));  // the radius alone
  EXPECT_TRUE(ToggleBorderPainter(12.75, 0.6, 1).shouldRepaint(base));
  EXPECT_TRUE(ToggleBorderPainter(12.75, 0.5, 2).shouldRepaint(base));
  const QGradientStops stops = base.stops();
  ASSERT_EQ(stops.size(), 10);
  const double positions[] = {0, 0.06, 0.125, 0.19, 0.3, 0.5, 0.56, 0.625, 0.69, 1.0};
  for (int i = 0; i < 10; ++i) {
    EXPECT_DOUBLE_EQ(stops[i].first, positions[i]);
    const bool bright = (i >= 1 && i <= 3) || (i >= 6 && i <= 8);
    EXPECT_EQ(stops[i].second.rgba(), bright ? ToggleBorderPainter::highlight(0.5).rgba() : 0x1FFFFFFFu) << i;
  }
}

TEST(ToggleBorderPainterTest, TheBrightArcsSitLowerRightAndUpperLeft) {
  // Clockwise from the right: the bright arcs at about 45 degrees (lower right) and 225 (upper
  // left); drawn at 8x so the hairline covers whole pixels.
  QImage image = transparentImage(48 * 8, 22 * 8);
  {
    QPainter p(&image);
    p.scale(8, 8);
    ToggleBorderPainter(12.75, 1, 1).paint(p, QSizeF(48, 22));
  }
  saveReference(testing::overBlack(image), "toggle_border_8x");
  // On the straight edges (stroke centres 4 and 172), 58 pixels either side of the middle.
  const int lowerRight = qAlpha(image.pixel(250, 172));  // 55 degrees
  const int upperLeft = qAlpha(image.pixel(134, 4));     // 235 degrees
  const int upperRight = qAlpha(image.pixel(250, 4));    // 305 degrees, on the way back to faint
  const int lowerLeft = qAlpha(image.pixel(134, 172));   // 125 degrees, faint
  EXPECT_NEAR(lowerRight, 179, 6);
  EXPECT_NEAR(upperLeft, 179, 6);
  EXPECT_NEAR(lowerLeft, 31, 6);
  EXPECT_NEAR(upperRight, 179 - (0.847 - 0.69) / 0.31 * 148, 10);
}

class ZelkToggleTest : public ::testing::Test {
 protected:
  ZelkToggleTest() {
    window.resize(393, 852);  // phone, scale factor 1
    window.setStyleSheet(QStringLiteral("background: black"));
  }
  ZelkToggle* make(bool value) {
    toggle = new ZelkToggle(
        value, [this](bool v) { changes.push_back(v); }, &window, scheduler);
    toggle->placeBoxAt(QPoint(100, 100));
    toggle->show();
    window.show();
    return toggle;
  }
  void tap(QPoint at = QPoint(124, 111)) { QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at); }

  time::VirtualClock clock;
  anim::FrameScheduler scheduler{&clock};
  QWidget window;
  ZelkToggle* toggle = nullptr;
  std::vector<bool> changes;
};

TEST_F(ZelkToggleTest, FirstBuildShowsTheStateWithoutMoving) {
  for (bool value : {false, true}) {
    make(value);
    const ZelkToggleLook look = toggle->look();
    EXPECT_EQ(look.knobLeft, value ? 19 : 3);
    EXPECT_EQ(look.on, value ? 1 : 0);
    EXPECT_EQ(look.border, value ? 1 : 0);
    EXPECT_EQ(look.knobScale, 1);
    EXPECT_FALSE(toggle->isAnimating());
    delete toggle;
  }
}

TEST_F(ZelkToggleTest, EachTapAsksOnceForTheOppositeAndOutsideChangesAskNothing) {
  make(false);
  EXPECT_EQ(toggle->contentsRect().topLeft() + toggle->pos(), QPoint(100, 100));
  EXPECT_EQ(toggle->contentsRect().size(), QSize(48, 22));
  tap();
  EXPECT_EQ(changes, std::vector<bool>{true});
  // The owner has not changed the value yet: a second tap asks for the same again.
  tap();
  EXPECT_EQ(changes, (std::vector<bool>{true, true}));
  toggle->setValue(true);
  tap();
  EXPECT_EQ(changes, (std::vector<bool>{true, true, false}));
  // Changes from outside never call back.
  toggle->setValue(false);
  toggle->setValue(true);
  clock.advance(600ms);
  EXPECT_EQ(changes.size(), 3u);
  // Presses beside the box, inside the glow's room, belong to what lies beneath.
  tap(QPoint(95, 111));
  tap(QPoint(124, 125));
  EXPECT_EQ(changes.size(), 3u);
}

TEST_F(ZelkToggleTest, ARefusedTapBouncesButTheKnobStays) {
  make(false);
  tap();
  clock.advance(208ms);
  EXPECT_NEAR(toggle->knobScale(), 1.08, 0.01);
  EXPECT_EQ(toggle->look().knobLeft, 3);
  EXPECT_EQ(toggle->look().on, 0);
  clock.advance(144ms);
  EXPECT_NEAR(toggle->knobScale(), 0.97, 0.01);
  // A tap during the bounce restarts it from 1.
  tap();
  EXPECT_DOUBLE_EQ(toggle->knobScale(), 1.0);
  clock.advance(96ms);
  EXPECT_GT(toggle->knobScale(), 1.04);
  clock.advance(500ms);
  EXPECT_DOUBLE_EQ(toggle->knobScale(), 1.0);
  EXPECT_FALSE(toggle->isAnimating());
}

TEST_F(ZelkToggleTest, SwitchingOnTheKnobOvershootsAndSettlesAtItsEnd) {
  make(false);
  toggle->setValue(true);
  double furthest = 0;
  double brightestAt200 = 0;
  for (int ms = 16; ms <= 512; ms += 16) {
    clock.advance(16ms);
    furthest = std::max(furthest, toggle->look().knobLeft);
    if (ms == 208) {
      brightestAt200 = toggle->look().on;
      EXPECT_NEAR(toggle->look().border, 1.0, 1e-9);  // the border's 200 ms are over
    }
  }
  EXPECT_NEAR(furthest, 19 + 16 * 0.137, 0.1);  // about 2.2 past the end, inside the 3 margin
  EXPECT_LT(furthest, 22);
  EXPECT_NEAR(brightestAt200, 0.52, 0.03);  // the look is linear over 400 ms
  EXPECT_EQ(toggle->look().knobLeft, 19);
  EXPECT_EQ(toggle->look().on, 1);
  EXPECT_FALSE(toggle->isAnimating());
}

TEST_F(ZelkToggleTest, ASecondChangeMidMoveStartsFromTheKnobsPosition) {
  make(false);
  toggle->setValue(true);
  clock.advance(112ms);
  const double midway = toggle->look().knobLeft;
  EXPECT_GT(midway, 8);
  toggle->setValue(false);
  EXPECT_DOUBLE_EQ(toggle->look().knobLeft, midway);
  clock.advance(32ms);
  EXPECT_LT(toggle->look().knobLeft, midway);
  // A full 500 ms from the turn, not what was left of the first move.
  clock.advance(400ms);
  EXPECT_TRUE(toggle->isAnimating());
  clock.advance(100ms);
  EXPECT_EQ(toggle->look().knobLeft, 3);
  EXPECT_EQ(changes.size(), 0u);
}

TEST_F(ZelkToggleTest, TheOnKnobIsWhiteAndGlowsTheOffKnobGrey) {
  make(true);
  const QImage on = window.grab(QRect(60, 60, 130, 100)).toImage();
  make(false);
  toggle->placeBoxAt(QPoint(100, 300));
  const QImage off = window.grab(QRect(60, 260, 130, 100)).toImage();
  // Knob centres: on at 100 + 19 + 13, off at 100 + 3 + 13; both 11 down.
  EXPECT_EQ(on.pixel(132 - 60, 111 - 60), 0xFFFFFFFFu);
  EXPECT_EQ(qGray(off.pixel(116 - 60, 311 - 260)), 0x6B);
  // The glow lights the track beside the on knob and the ground above it.
  EXPECT_GT(qGray(on.pixel(132 - 60, 95 - 60)), 20);
  EXPECT_LT(qGray(off.pixel(116 - 60, 295 - 260)), 3);
}

TEST_F(ZelkToggleTest, ReferencePictures) {
  struct Size {
    const char* name;
    int width, height;
  };
  for (const Size& s : {Size{"phone", 393, 852}, Size{"tablet", 834, 1194}, Size{"desktop", 1440, 900}}) {
    QWidget frame;
    frame.resize(s.width, s.height);
    QWidget* ground = ZelkGradients::backgroundContainer(nullptr, &frame);
    ground->setGeometry(frame.rect());
    auto* off = new ZelkToggle(false, {}, ground, scheduler);
    auto* on = new ZelkToggle(true, {}, ground, scheduler);
    auto* moving = new ZelkToggle(false, {}, ground, scheduler);
    const double sf = on->scaleFactor();
    const int gap = static_cast<int>(100 * sf);
    off->placeBoxAt(QPoint(gap / 2, gap));
    on->placeBoxAt(QPoint(gap / 2 + gap, gap));
    moving->placeBoxAt(QPoint(gap / 2 + 2 * gap, gap));
    moving->setValue(true);
    clock.advance(208ms);  // past its end, overshooting
    saveReference(frame.grab(QRect(0, gap / 2, 4 * gap, gap)).toImage(), QStringLiteral("toggle_%1").arg(s.name));
  }
}

}  // namespace
}  // namespace zelk::ui

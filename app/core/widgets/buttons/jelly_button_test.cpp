/*
 * Drives the button with synthetic mouse events and a virtual clock, so the animation moves only
 * when a test advances time. The fixture shares one button, its scheduler and a press counter. The
 * tests follow the scale through full, partial, cancelled and disabled presses, and check that the
 * callback counts only completed ones.
 */
#include "app/core/widgets/buttons/jelly_button.h"

#include "app/core/widgets/reference_images.h"
#include "foundation/time/virtual_clock.h"

#include <QTest>
#include <gtest/gtest.h>

namespace zelk::ui {
namespace {

using namespace std::chrono_literals;

class JellyButtonTest : public ::testing::Test {
 protected:
  JellyButtonTest()
      : button([](QPainter& p, const QRectF& box) { p.fillRect(box, Qt::white); }, [this] { ++presses; }, nullptr,
               scheduler) {
    button.resize(200, 60);
    button.show();
  }
  // Declaration order matters: the scheduler points at the clock and the button is built with the
  // scheduler, so destruction in reverse order removes the button first.
  time::VirtualClock clock;
  anim::FrameScheduler scheduler{&clock};
  int presses = 0;
  JellyButton button;
};

TEST_F(JellyButtonTest, SquashesWhilePressedAndSpringsBackOnRelease) {
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(100, 30));
  // Past the 300 ms squash, so the controller has reached its end.
  clock.advance(320ms);
  EXPECT_NEAR(button.contentScale(), 0.92, 1e-9);
  EXPECT_EQ(presses, 0);

  // The squash is painted: the content no longer reaches the box's edge.
  const QImage pressed = button.grab().toImage();
  // At scale 0.92 the 200 wide content spans 8 to 192, so x = 2 lies outside it while the centre
  // stays opaque.
  EXPECT_LT(qAlpha(pressed.pixel(2, 30)), 10);
  EXPECT_EQ(qAlpha(pressed.pixel(100, 30)), 255);
  testing::saveReference(pressed, "jelly_button_pressed");

  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(100, 30));
  EXPECT_EQ(presses, 1);  // at once, not after the spring
  double lowest = 1.0;
  // Steps 1600 ms in frames of 16 ms, since one big jump would skip the values in between where an
  // overshoot could show.
  for (int i = 0; i < 100; ++i) {
    clock.advance(16ms);
    lowest = std::min(lowest, button.contentScale());
    EXPECT_LE(button.contentScale(), 1.0);  // never larger than full size
  }
  EXPECT_FALSE(button.controller().isAnimating());
  EXPECT_NEAR(button.contentScale(), 1.0, 1e-3);
}

TEST_F(JellyButtonTest, EarlyReleaseReturnsFromThePartialValueFast) {
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(100, 30));
  // 96 of 300 ms is about 0.32 of the way, inside the bounds below.
  clock.advance(96ms);
  const double partial = button.controller().value();
  EXPECT_GT(partial, 0.2);
  EXPECT_LT(partial, 0.5);
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(100, 30));
  EXPECT_EQ(button.controller().value(), partial);
  // The squash covers 1 in 0.3 s, about 3.3 per second, so the flipped speed is near -3.3.
  EXPECT_LT(button.controller().velocity(), -3.0);  // the squash's speed, flipped
  clock.advance(16ms);
  EXPECT_LT(button.controller().value(), partial);
}

TEST_F(JellyButtonTest, ReleaseOutsideCancelsWithoutTheCallback) {
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(100, 30));
  clock.advance(100ms);
  // x = 300 is beyond the 200 wide button, so the hit test no longer gives the pressed target.
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(300, 30));
  EXPECT_EQ(presses, 0);
  clock.advance(2000ms);
  EXPECT_NEAR(button.contentScale(), 1.0, 1e-3);
}

TEST_F(JellyButtonTest, DisabledButtonsNeitherSquashNorCall) {
  button.setEnabled(false);
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(100, 30));
  clock.advance(300ms);
  EXPECT_EQ(button.contentScale(), 1.0);
  EXPECT_EQ(presses, 0);
}

TEST_F(JellyButtonTest, DisabledMidPressSpringsBackWithoutTheCallback) {
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(100, 30));
  clock.advance(320ms);
  // Disabling cancels the press at once; the release that follows finds no held press and is
  // ignored.
  button.setEnabled(false);
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(100, 30));
  clock.advance(2000ms);
  EXPECT_EQ(presses, 0);
  EXPECT_NEAR(button.contentScale(), 1.0, 1e-3);  // not left squashed
  button.setEnabled(true);
  // A fresh click must count once, which shows that the cancelled press left no state behind.
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(100, 30));
  EXPECT_EQ(presses, 1);
  clock.advance(2000ms);
}

}  // namespace
}  // namespace zelk::ui

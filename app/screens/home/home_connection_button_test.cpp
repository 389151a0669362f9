#include "app/screens/home/home_connection_button.h"

#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <functional>

namespace zelk::screens {
namespace {

using namespace std::chrono_literals;
using Content = ConnectionButtonLook::Content;

TEST(ConnectionButtonBounce, DownOnEaseInCubicThenElasticBack) {
  EXPECT_DOUBLE_EQ(connectionButtonBounce(0.0), 1.0);
  EXPECT_DOUBLE_EQ(connectionButtonBounce(1.0), 1.0);
  EXPECT_NEAR(connectionButtonBounce(0.2), 0.88, 1e-9);
  // Ease-in: little of the way down after half the first fifth.
  const double halfDown = connectionButtonBounce(0.1);
  EXPECT_GT(halfDown, 0.88 + 0.12 * 0.7);
  EXPECT_LT(halfDown, 1.0);
  // Elastic-out overshoots past 1 on the way back, then settles.
  double highest = 0;
  for (double t = 0.2; t < 1.0; t += 0.01) {
    highest = std::max(highest, connectionButtonBounce(t));
  }
  EXPECT_GT(highest, 1.0);
  EXPECT_NEAR(connectionButtonBounce(0.99), 1.0, 0.01);
}

class ConnectionButtonTest : public ::testing::Test {
 protected:
  void step(time::Duration by) {
    for (auto t = 0ms; t < by; t += 16ms) {
      clock.advance(16ms);
    }
  }
  time::VirtualClock clock;
  anim::FrameScheduler scheduler{&clock};
  ui::ResponsiveScale phone{393, 852};
  int taps = 0;
};

TEST_F(ConnectionButtonTest, OptimisticFlipThenTheStatesOfAConnect) {
  ConnectionButton button(
      phone, false, false, [this] { ++taps; }, nullptr, scheduler);
  EXPECT_EQ(button.look().content, Content::Connect);
  EXPECT_DOUBLE_EQ(button.look().color, 0.0);
  button.tap();
  // Dark and "disconnect" at once, before anything from the holder.
  EXPECT_EQ(taps, 1);
  EXPECT_TRUE(button.visuallyConnected());
  EXPECT_EQ(button.look().content, Content::Disconnect);
  EXPECT_TRUE(button.scaleController().isAnimating());
  step(180ms);
  EXPECT_LT(button.look().scale, 0.95);  // bouncing down
  EXPECT_GT(button.look().color, 0.3);
  // Connecting: light again with a bounce, the spinner.
  button.configure(phone, false, true);
  EXPECT_FALSE(button.visuallyConnected());
  EXPECT_EQ(button.look().content, Content::Spinner);
  EXPECT_DOUBLE_EQ(button.scaleController().value(), 0.0);
  step(1000ms);
  EXPECT_DOUBLE_EQ(button.look().color, 0.0);
  EXPECT_DOUBLE_EQ(button.look().scale, 1.0);
  // Connected: dark, "disconnect".
  button.configure(phone, true, false);
  EXPECT_TRUE(button.visuallyConnected());
  step(1000ms);
  EXPECT_DOUBLE_EQ(button.look().color, 1.0);
  EXPECT_EQ(button.look().content, Content::Disconnect);
  // A disconnect tap: light at once; the disconnecting state then agrees, no second bounce.
  button.tap();
  EXPECT_EQ(taps, 2);
  EXPECT_FALSE(button.visuallyConnected());
  step(300ms);
  const double during = button.scaleController().value();
  button.configure(phone, false, false);
  EXPECT_DOUBLE_EQ(button.scaleController().value(), during);
}

TEST_F(ConnectionButtonTest, TapsWhileConnectingChangeNothing) {
  ConnectionButton button(
      phone, false, true, [this] { ++taps; }, nullptr, scheduler);
  button.resize(button.size());
  QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
  button.tap();
  EXPECT_EQ(taps, 0);
  EXPECT_FALSE(button.visuallyConnected());
  EXPECT_FALSE(button.scaleController().isAnimating());
  EXPECT_EQ(button.look().content, Content::Spinner);
}

TEST_F(ConnectionButtonTest, WithoutAServerTheLookStays) {
  ConnectionButton button(
      phone, false, false, [this] { ++taps; }, nullptr, scheduler);
  button.configure(phone, false, false, /*flipsOnTap=*/false);
  button.tap();
  EXPECT_EQ(taps, 1);
  EXPECT_FALSE(button.visuallyConnected());
  EXPECT_EQ(button.look().content, Content::Connect);
  EXPECT_FALSE(button.scaleController().isAnimating());
}

TEST_F(ConnectionButtonTest, ThePillAsDrawnIsTheTarget) {
  ConnectionButton button(
      phone, false, false, [this] { ++taps; }, nullptr, scheduler);
  EXPECT_EQ(button.size(), QSize(242, 65));
  QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
  EXPECT_EQ(taps, 1);
  step(1000ms);
  // The rounded corner lies outside the pill.
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_EQ(taps, 1);
  // While it is bounced down to 0.88, its outer rim is outside too.
  button.tap();
  EXPECT_EQ(taps, 2);
  step(180ms);
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(button.width() / 2, 2));
  EXPECT_EQ(taps, 2);
  // A desktop window: the larger pill.
  button.configure(ui::ResponsiveScale(1440, 900), false, false);
  EXPECT_EQ(button.size(), QSize(371, 100));
}

// The desktop pill over a moving gradient: frames where only the background moved copy
// the pill's picture, which looks as the pill drawn straight onto the background; the
// bounce after a tap draws it afresh while it moves, and at rest it is copied again.
TEST_F(ConnectionButtonTest, FramesWhereOnlyTheBackgroundMovedCopyThePill) {
  const ui::ResponsiveScale desktop(1440, 900);
  int shift = 0;
  const auto paintBackground = [&shift](QPainter& p, const QRectF& box) {
    QLinearGradient g(QPointF(shift, 0), QPointF(box.width() + shift, box.height()));
    g.setColorAt(0, QColor(8, 9, 12));
    g.setColorAt(1, QColor(70, 60, 50));
    p.fillRect(box, g);
  };
  struct Host : QWidget {
    std::function<void(QPainter&, const QRectF&)> paint;
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      paint(p, rect());
    }
  } host;
  host.paint = paintBackground;
  host.setAttribute(Qt::WA_OpaquePaintEvent);
  host.resize(420, 140);
  auto* button = new ConnectionButton(
      desktop, false, false, [this] { ++taps; }, &host, scheduler);
  button->move(20, 20);
  host.show();
  (void)host.grab();
  const int first = button->pictureRenders();
  EXPECT_GE(first, 1);
  QImage frame;
  for (shift = 2; shift <= 10; shift += 2) {
    frame = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  EXPECT_EQ(button->pictureRenders(), first);

  QImage direct(host.size(), QImage::Format_RGB32);
  {
    QPainter p(&direct);
    paintBackground(p, host.rect());
    p.translate(button->pos());
    ConnectionButtonPainter::paint(p, button->designSize(), desktop, button->look());
  }
  int worst = 0;
  const QRect area = button->geometry();
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb a = frame.pixel(x, y);
      const QRgb b = direct.pixel(x, y);
      worst = std::max(
          {worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
    }
  }
  EXPECT_LE(worst, 2);

  button->tap();
  step(200ms);
  (void)host.grab();
  const int bouncing = button->pictureRenders();
  EXPECT_GT(bouncing, first);
  step(2000ms);
  (void)host.grab();
  const int settled = button->pictureRenders();
  shift = 30;
  (void)host.grab();
  EXPECT_EQ(button->pictureRenders(), settled);
}

}  // namespace
}  // namespace zelk::screens

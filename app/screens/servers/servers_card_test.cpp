#include "app/screens/servers/servers_card.h"

#include "app/screens/servers/server_paint_support.h"
#include "app/screens/servers/servers_test_support.h"
#include "foundation/time/virtual_clock.h"

#include <gtest/gtest.h>

namespace zelk::screens {
namespace {

TEST(SelectionBorderTest, AlphaInterpolationRoundsHalvesAwayFromZero) {
  struct Case {
    int a, b;
    double t;
    int expected;
  } cases[] = {{18, 46, 0.5, 32}, {0, 31, 0.5, 16}, {38, 140, 1, 140}, {18, 46, 0, 18},
               {0, 31, 1, 31},    {0, 255, 2, 255}, {10, 0, 2, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(lerpAlpha(c.a, c.b, c.t), c.expected) << c.a << " " << c.b << " " << c.t;
  }
}

TEST(ServerCardTest, StarBoxSitsAtTheRowsEnd) {
  const QRectF box = ServerCard::starBox(QSizeF(353, 49), 1.0);
  EXPECT_NEAR(box.width(), 2.5 * 14.35, 1e-9);
  EXPECT_NEAR(box.right(), 353 - 10, 1e-9);
  EXPECT_NEAR(box.center().y(), 24.5, 1e-9);
}

TEST(ServerCardTest, ALongCityIsElidedAndTheLatencyStays) {
  time::VirtualClock clock;
  anim::FrameScheduler scheduler{&clock};
  auto s = testing::server("a", "DE", "");
  s.city = QString(200, QLatin1Char('W'));
  s.latency = 48;
  ServerCard card(
      s, false, [] {}, scheduler);
  QImage image(353, 49, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  QPainter p(&image);
  card.paint(p, QRectF(0, 0, 353, 49), ui::ResponsiveScale(393, 852));
  p.end();
  // Something light is drawn just left of the star box: the "48ms" text.
  const QRectF star = ServerCard::starBox(QSizeF(353, 49), 1.0);
  int light = 0;
  for (int x = static_cast<int>(star.left()) - 30; x < star.left() - 6; ++x) {
    for (int y = 18; y < 31; ++y) {
      light += qGray(image.pixel(x, y)) > 60;
    }
  }
  EXPECT_GT(light, 5);
}

}  // namespace
}  // namespace zelk::screens

/*
 * Checks the server cards by arithmetic and by the pixels they leave. The first two tests call
 * static geometry and colour helpers with plain numbers and need no drawing. The other two paint
 * real cards into images, with a virtual clock behind the scheduler so that animation time moves
 * only when a test moves it. Their expectations are read back from the images.
 */
#include "app/screens/servers/servers_card.h"

#include "app/screens/desktop/desktop_server_card.h"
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
  // Halfway from 0 to 31 is 15.5 and must give 16, so plain truncation fails here. A t of 2 takes
  // 0 to 255 up to 510 and 10 to 0 down to -10, and the results must stop at 255 and 0.
  for (const auto& c : cases) {
    EXPECT_EQ(lerpAlpha(c.a, c.b, c.t), c.expected) << c.a << " " << c.b << " " << c.t;
  }
}

TEST(ServerCardTest, StarBoxSitsAtTheRowsEnd) {
  const QRectF box = ServerCard::starBox(QSizeF(353, 49), 1.0);
  // At scale 1.0 the box is 35.875 wide and ends 10 short of the right edge, so it runs from
  // 307.125 to 343 and is centred in the 49 high row.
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
  // The strip covers columns 277 to 301 and rows 18 to 30. The background is black, so grey above
  // 60 can only come from what the card painted there.
  for (int x = static_cast<int>(star.left()) - 30; x < star.left() - 6; ++x) {
    for (int y = 18; y < 31; ++y) {
      light += qGray(image.pixel(x, y)) > 60;
    }
  }
  EXPECT_GT(light, 5);
}

// A grid card's resting picture keeps only the card and what its shadow shows around it; drawn,
// it leaves exactly the pixels that drawing the card afresh leaves (a card whose button starts
// its cross-fade is drawn afresh, still at the resting colour).
TEST(DesktopServerGridCardTest, ThePictureDrawsWhatTheCardDrawsAfresh) {
  time::VirtualClock clock;
  anim::FrameScheduler scheduler{&clock};
  auto longCity = testing::server("l", "FI", "");
  longCity.city = QString(80, QLatin1Char('W'));
  struct Case {
    const char* name;
    servers::Server server;
    bool selected;
    bool connected;
  } cases[] = {
      {"plain", testing::server("a", "DE", "Frankfurt", 18), false, false},
      {"favourite", testing::server("b", "NL", "Amsterdam", 240, true), false, false},
      {"selected and connected", testing::server("c", "JP", "Tokyo", 95), true, true},
      {"long city", longCity, false, false},
  };
  const ui::ResponsiveScale scale(1440, 900);
  const double sf = scale.scaleFactor();
  const QSizeF size(405 * sf, 405 * sf / DesktopServerCardDesign::kAspect);
  // The fractional ratio matters because card edges then fall between device pixels, where a
  // shifted picture would show up as different antialiasing.
  for (const qreal dpr : {1.0, 1.25, 2.0}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(dpr));
      DesktopServerGridCard card(
          c.server, c.selected, c.connected, [] {}, scheduler);
      const auto draw = [&] {
        // The 120 extra logical pixels are the 60 pixel margin on both sides, which leaves room
        // for the shadow around the card.
        QImage image((QSizeF(size.width() + 120, size.height() + 120) * dpr).toSize(),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        card.paint(p, QRectF(QPointF(60, 60), size), scale);
        return image;
      };
      const QImage fromPicture = draw();
      ASSERT_TRUE(card.holdsPicture());
      // The image leaves 120 pixels around the card, but the picture must stay under 80, which
      // shows it is cropped and not a copy of the whole canvas.
      EXPECT_LT(card.picture().width(), std::ceil((size.width() + 80) * dpr));
      // Flipping only the connected flag starts the cross-fade. The clock is not advanced, so the
      // second drawing shows the fade at its very start and can be compared pixel for pixel.
      card.update(c.server, c.selected, !c.connected);
      ASSERT_TRUE(card.isAnimating());
      const QImage afresh = draw();
      EXPECT_EQ(fromPicture, afresh);
    }
  }
}

}  // namespace
}  // namespace zelk::screens

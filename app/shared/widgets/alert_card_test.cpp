/*
 * Checks the alert card from its numbers up to the live widget: the sizes derived from a window,
 * the height a message needs, where taps are accepted and the colour of the painted icon. The size
 * test needs no widget. The others share a 428 x 926 window, at which every scale factor is 1, so
 * the design constants can be read directly as pixels.
 */
#include "app/shared/widgets/alert_card.h"

#include "app/core/theme/zelk_fonts.h"

#include <QTest>

#include <cmath>
#include <gtest/gtest.h>

namespace zelk::app {
namespace {

TEST(AlertCardDesignTest, SizesFollowTheWindowWithTheFontCapped) {
  const struct {
    QSizeF window;
    double margin, icon, font, paddingY;
  } cases[] = {
      {{428, 926}, 16, 28, 16, 20},
      // Wider: the margins keep growing, the message stops at 1.5 times; icon by the smaller ratio.
      {{1284, 926}, 48, 28, 24, 20},
      {{393, 852}, 16 * 393 / 428.0, 28 * 393 / 428.0, 16 * 393 / 428.0, 20 * 852 / 926.0},
      {{642, 1852}, 24, 42, 24, 40},
  };
  for (const auto& c : cases) {
    const auto m = AlertCardDesign::metrics(c.window);
    EXPECT_NEAR(m.margin, c.margin, 1e-6) << c.window.width();
    EXPECT_NEAR(m.iconSize, c.icon, 1e-6) << c.window.width();
    EXPECT_NEAR(m.fontSize, c.font, 1e-6) << c.window.width();
    EXPECT_NEAR(m.paddingY, c.paddingY, 1e-6) << c.window.width();
  }
  EXPECT_EQ(AlertCardDesign::accent(AlertType::error), 0xFFFF4444u);
  EXPECT_EQ(AlertCardDesign::accent(AlertType::success), 0xFF44FF44u);
  EXPECT_EQ(AlertCardDesign::accent(AlertType::info), 0xFF888888u);
}

class AlertCardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ui::ZelkFonts::registerFonts(); }
  AlertCardTest() { window.resize(428, 926); }
  QWidget window;
};

TEST_F(AlertCardTest, ShortMessageIsAsHighAsItsIconLongOneWraps) {
  AlertCard one(AlertType::info, QStringLiteral("Saved"), {}, &window);
  // One line box is 16 * 1.4 = 22.4, lower than the icon's 28, so the icon sets the content
  // height; 40 is the padding of 20 above and below.
  EXPECT_NEAR(one.heightFor(window.size()), 28 + 40, 1e-9);
  AlertCard many(AlertType::info,
                 QStringLiteral("Disconnect from the VPN before you change this setting, "
                                "then try again; the setting stays as it was."),
                 {}, &window);
  const double tall = many.heightFor(window.size());
  // Lines of 16 with line height 1.4: the text wraps, the padding stays.
  const double lines = (tall - 40) / (16 * 1.4);
  EXPECT_GE(lines, 2 - 1e-6);
  EXPECT_NEAR(lines, std::round(lines), 1e-6);
  // A wider window has room for more per line, at 24 (the cap) already on 1284.
  const double wide = (many.heightFor(QSizeF(1284, 926)) - 40) / (24 * 1.4);
  // The window is still 926 high, so the padding stays 40; only the line box changes, from 22.4 to
  // 24 * 1.4 = 33.6.
  EXPECT_NEAR(wide, 2, 1e-6);
}

TEST_F(AlertCardTest, ATapAnywhereOnTheCardCallsBack) {
  int taps = 0;
  auto* card = new AlertCard(
      AlertType::error, QStringLiteral("Failed"), [&] { ++taps; }, &window);
  card->setGeometry(16, 20, 396, 68);
  window.show();
  // The first and third points lie near opposite corners, outside the rounding of radius 24: the
  // tap area is the full rectangle, not the painted shape. The last one falls on the icon's side.
  for (const QPoint at : {QPoint(1, 1), QPoint(198, 34), QPoint(394, 66), QPoint(30, 34)}) {
    QTest::mouseClick(card, Qt::LeftButton, {}, at);
  }
  EXPECT_EQ(taps, 4);
  QTest::mouseClick(card, Qt::RightButton, {}, QPoint(198, 34));
  EXPECT_EQ(taps, 4);
}

TEST_F(AlertCardTest, IconTakesTheKindsAccent) {
  for (const AlertType type : {AlertType::error, AlertType::success, AlertType::info}) {
    QImage image(28, 28, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    AlertCardPainter::paintIcon(p, QRectF(0, 0, 28, 28), type);
    p.end();
    int accent = 0;
    for (int y = 0; y < 28; ++y) {
      for (int x = 0; x < 28; ++x) {
        // Adds 1 for an exact match only. Blended edge pixels differ from the accent and are not
        // counted, hence the low bound of 20 out of 784 pixels.
        accent += image.pixel(x, y) == AlertCardDesign::accent(type);
      }
    }
    EXPECT_GT(accent, 20) << static_cast<int>(type);
  }
}

}  // namespace
}  // namespace zelk::app

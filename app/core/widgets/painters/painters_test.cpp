#include "app/core/widgets/painters/gradient_border_painters.h"
#include "app/core/widgets/painters/jelly_border_painter.h"
#include "app/core/widgets/reference_images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace zelk::ui {
namespace {

using zelk::ui::testing::saveReference;
using zelk::ui::testing::transparentImage;

TEST(GradientBorderPainters, SweepBorderIsBrightestAt45And225) {
  // The payment radio: 22 design units, stroke 0.7, bright 92, dim 26; drawn at 4x
  // so the hairline covers whole pixels.
  QImage image = transparentImage(88, 88);
  {
    QPainter p(&image);
    p.scale(4, 4);
    SweepGradientCircleBorderPainter(0.7, 92, 26).paint(p, QSizeF(22, 22));
  }
  saveReference(testing::overBlack(image), "sweep_circle_border");
  const double r = (22 - 0.7) / 2 * 4;  // on the stroke's centre line, in pixels
  auto alphaAt = [&](double deg) {
    const double a = deg * std::numbers::pi / 180;
    return qAlpha(image.pixel(QPointF(44 + r * std::cos(a), 44 + r * std::sin(a)).toPoint()));
  };
  int brightest = 0;
  double brightestAt = -1;
  for (double deg = 0; deg < 360; deg += 5) {
    if (alphaAt(deg) > brightest) {
      brightest = alphaAt(deg);
      brightestAt = deg;
    }
  }
  EXPECT_TRUE(std::abs(brightestAt - 45) <= 5 || std::abs(brightestAt - 225) <= 5) << brightestAt;
  EXPECT_NEAR(alphaAt(45), alphaAt(225), 10);
  EXPECT_GT(alphaAt(45), 2 * alphaAt(135));
  EXPECT_GT(alphaAt(225), 2 * alphaAt(315));
  EXPECT_NEAR(alphaAt(135), alphaAt(315), 10);
}

TEST(GradientBorderPainters, OutlinesAndShaders) {
  // Rounded rect: the outline is deflated by half the stroke; the radius is kept.
  QImage image = transparentImage(100, 60);
  {
    QPainter p(&image);
    RRectGradientBorderPainter(2, 12,
                               {{1, -1}, {-1, 1}, {{0, QColor(255, 255, 255, 255)}, {1, QColor(255, 255, 255, 0)}}})
        .paint(p, QSizeF(100, 60));
  }
  EXPECT_GT(qAlpha(image.pixel(80, 0)), 100);  // top edge near the bright top-right
  EXPECT_LT(qAlpha(image.pixel(20, 59)), 60);  // bottom edge near the clear bottom-left
  EXPECT_EQ(qAlpha(image.pixel(50, 30)), 0);
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);  // the corner is rounded

  QImage gold = transparentImage(100, 60);
  {
    QPainter p(&gold);
    GoldRRectBorderPainter(2, 12).paint(p, QSizeF(100, 60));
  }
  const QColor g = gold.pixelColor(80, 0);
  EXPECT_GT(g.red(), g.blue());

  QImage circle = transparentImage(60, 60);
  {
    QPainter p(&circle);
    CircleGradientBorderPainter(2, QColor(255, 0, 0), QColor(0, 0, 255)).paint(p, QSizeF(60, 60));
  }
  const QColor topRight = circle.pixelColor(QPointF(30 + 29 * std::cos(-0.785), 30 + 29 * std::sin(-0.785)).toPoint());
  const QColor bottomLeft = circle.pixelColor(QPointF(30 + 29 * std::cos(2.356), 30 + 29 * std::sin(2.356)).toPoint());
  EXPECT_GT(topRight.red(), topRight.blue());
  EXPECT_GT(bottomLeft.blue(), bottomLeft.red());

  // Repaint rules.
  const SweepGradientCircleBorderPainter sweep(0.7, 92, 26);
  EXPECT_FALSE(sweep.shouldRepaint(SweepGradientCircleBorderPainter(0.7, 92, 40)));
  EXPECT_TRUE(sweep.shouldRepaint(SweepGradientCircleBorderPainter(0.7, 90, 26)));
  EXPECT_TRUE(GoldRRectBorderPainter(1, 2).shouldRepaint(GoldRRectBorderPainter(1, 3)));
}

TEST(JellyPath, RadiusClamped) {
  const struct {
    double radius;
    bool cornerFilled;
  } cases[] = {{-5, true}, {0, true}, {10, false}, {500, false}};
  for (const auto& c : cases) {
    const QPainterPath path = buildJellyPath(QSizeF(200, 40), c.radius);
    EXPECT_EQ(path.contains(QPointF(0.5, 0.5)), c.cornerFilled) << c.radius;
    EXPECT_TRUE(path.contains(QPointF(100, 20)));
  }
  // 500 is clamped to 20: the ends are semicircles.
  EXPECT_TRUE(buildJellyPath(QSizeF(200, 40), 500).contains(QPointF(1, 20)));
  EXPECT_FALSE(buildJellyPath(QSizeF(200, 40), 500).contains(QPointF(4, 3)));
}

QImage shadowImage(double w, double h, double r, std::vector<JellyInnerShadow> list, qreal dpr = 1.0) {
  const JellyInnerShadowPainter painter(w, h, r,
                                        std::make_shared<const std::vector<JellyInnerShadow>>(std::move(list)));
  return painter.render(dpr);
}

TEST(JellyInnerShadow, HolesBandsAndBlur) {
  const QColor black(0, 0, 0);
  // Spread at least half the shorter side: no hole, all of the inside is shaded.
  const QImage full = shadowImage(120, 40, 20, {{black, {0, 0}, 0, 20}});
  EXPECT_EQ(qAlpha(full.pixel(60, 20)), 255);
  EXPECT_EQ(qAlpha(full.pixel(0, 0)), 0);  // clipped to the outline
  // Blur 0: a hard band `spread` wide.
  const QImage band = shadowImage(120, 40, 0, {{black, {0, 0}, 0, 6}});
  EXPECT_EQ(qAlpha(band.pixel(60, 5)), 255);
  EXPECT_EQ(qAlpha(band.pixel(60, 7)), 0);
  EXPECT_EQ(qAlpha(band.pixel(3, 20)), 255);
  // A negative spread grows the hole: only where the offset pushes it past the edge.
  const QImage pushed = shadowImage(120, 40, 0, {{black, {0, 12}, 0, -5}});
  EXPECT_EQ(qAlpha(pushed.pixel(60, 3)), 255);  // hole top at 12 - 5 = 7
  EXPECT_EQ(qAlpha(pushed.pixel(60, 9)), 0);
  EXPECT_EQ(qAlpha(pushed.pixel(2, 20)), 0);  // sides stay clear: the hole is wider
  // A blurred band fades inwards.
  const QImage soft = shadowImage(120, 40, 10, {{black, {0, 0}, 4, 6}}, 2.0);
  EXPECT_EQ(soft.size(), QSize(240, 80));
  EXPECT_GT(qAlpha(soft.pixel(120, 4)), qAlpha(soft.pixel(120, 20)));
  EXPECT_GT(qAlpha(soft.pixel(120, 20)), qAlpha(soft.pixel(120, 40)));
}

TEST(JellyInnerShadow, StandardSetAndRepaintRule) {
  const auto set = JellyDesign::standardShadows(1.0);
  ASSERT_EQ(set->size(), 6u);
  EXPECT_EQ((*set)[3].offset, QPointF(-19.38, -19.18));
  EXPECT_DOUBLE_EQ((*set)[3].blur, 2.23);
  EXPECT_EQ((*set)[5].color.rgba(), 0x05999999u);
  EXPECT_DOUBLE_EQ(JellyDesign::standardShadows(2.0)->at(0).blur, 284.24);
  EXPECT_EQ(JellyDesign::lightShadows(1.0)->at(0).color.rgba(), 0x1A000000u);

  const JellyInnerShadowPainter a(100, 40, 20, set);
  EXPECT_FALSE(a.shouldRepaint(JellyInnerShadowPainter(100, 40, 20, set)));
  // An equal list in another object counts as new.
  EXPECT_TRUE(a.shouldRepaint(JellyInnerShadowPainter(100, 40, 20, JellyDesign::standardShadows(1.0))));
  EXPECT_TRUE(JellyGradientBorderPainter(10, 10, 2, 1).shouldRepaint(JellyGradientBorderPainter(10, 10, 2, 2)));
}

TEST(JellySurface, ReferenceLook) {
  // The bottom bar's pill on a black page: dark fill, lit top-left and bottom-right edges.
  const double sf = 1.0;
  QImage page(400, 130, QImage::Format_ARGB32_Premultiplied);
  page.fill(Qt::black);
  {
    QPainter p(&page);
    paintJellySurface(p, QRectF(25, 25, 350, 80), 40, sf, JellyDesign::standardShadows(sf));
  }
  saveReference(page, "jelly_surface");
  const auto grey = [&](int x, int y) { return qRed(page.pixel(x, y)); };
  EXPECT_EQ(grey(5, 5), 0);                 // outside
  EXPECT_GT(grey(200, 27), grey(200, 65));  // the top rim is lighter than the middle
  EXPECT_LT(grey(200, 65), 30);             // a dark surface
}

}  // namespace
}  // namespace zelk::ui

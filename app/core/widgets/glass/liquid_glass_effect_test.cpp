#include "app/core/widgets/glass/glass_border_overlay.h"
#include "app/core/widgets/glass/liquid_glass_effect.h"
#include "app/core/widgets/reference_images.h"

#include <QMouseEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace zelk::ui {
namespace {

using zelk::ui::testing::saveReference;
using zelk::ui::testing::transparentImage;

TEST(CombinedArcs, SegmentProfileAndTaper) {
  const auto symmetric = CombinedArcsPainter::_arcSegments(50, 50, 5, 165, 130, 40, 1.0);
  ASSERT_EQ(symmetric.size(), 40u);
  // The ends: profile 0, thickness at the 5 % floor, alpha 0.3 of the colour.
  for (const auto* s : {&symmetric.front(), &symmetric.back()}) {
    EXPECT_NEAR(s->profile, 0.0, 1e-9);
    EXPECT_NEAR(s->thickness, 0.25, 1e-9);
    EXPECT_NEAR(s->alphaFactor, 0.3, 1e-9);
  }
  // Symmetric halves without a taper.
  for (int i = 0; i < 20; ++i) {
    EXPECT_NEAR(symmetric[i].thickness, symmetric[39 - i].thickness, 1e-9) << i;
  }
  // The 1.8 taper thins the far half by (2 - 2f)^0.8 and leaves the near half alone.
  const auto tapered = CombinedArcsPainter::_arcSegments(50, 50, 5, 350, 130, 40, 1.8);
  for (int i = 0; i < 40; ++i) {
    const double f = i / 39.0;
    double p = std::sin(std::numbers::pi * f);
    if (f > 0.5) {
      p *= std::pow(2 - 2 * f, 0.8);
    }
    EXPECT_NEAR(tapered[i].profile, p, 1e-9) << i;
    EXPECT_NEAR(tapered[i].alphaFactor, 0.3 + 0.7 * p, 1e-9) << i;
    if (f <= 0.5) {
      EXPECT_NEAR(tapered[i].thickness, symmetric[i].thickness, 1e-9) << i;
    }
  }
  EXPECT_LT(tapered[30].thickness, tapered[9].thickness);
  EXPECT_NEAR(tapered.back().thickness, 0.25, 1e-9);

  // Angles: the profile runs over 39 steps, the angles over 40.
  const QPointF lastOuterEnd = symmetric.back().quad[1];
  const double endAngle = (165 + 130) * std::numbers::pi / 180;
  EXPECT_NEAR(lastOuterEnd.x(), 50 + 40 * std::cos(endAngle), 1e-9);
  EXPECT_NEAR(lastOuterEnd.y(), 50 + 40 * std::sin(endAngle), 1e-9);
  const QPointF firstOuter = symmetric.front().quad[0];
  EXPECT_NEAR(std::hypot(firstOuter.x() - 50, firstOuter.y() - 50), 40, 1e-9);
}

TEST(CombinedArcs, WidthBeyondTheRadiusBecomesAWedge) {
  const auto segments = CombinedArcsPainter::_arcSegments(10, 10, 30, 165, 130, 8);
  const auto& middle = segments[20];
  // The inner radius is clamped at 0: the inner corners sit on the centre.
  EXPECT_NEAR(middle.quad[2].x(), 10, 1e-9);
  EXPECT_NEAR(middle.quad[2].y(), 10, 1e-9);
  EXPECT_NEAR(middle.quad[3].x(), 10, 1e-9);
  EXPECT_NEAR(std::hypot(middle.quad[0].x() - 10, middle.quad[0].y() - 10), 8, 1e-9);
}

TEST(CombinedArcs, OversizeCornerRadiusKeepsTheArcsInside) {
  const CombinedArcsPainter arcs(500, 5, 165, 130, 2, 5, 350, 130, 2);
  QImage image = transparentImage(120, 60);
  {
    QPainter p(&image);
    arcs.paint(p, QSizeF(120, 60));
  }
  // R = 30: the first arc hugs the left end, the second the right end.
  EXPECT_GT(qAlpha(image.pixel(0, 30)), 0);
  EXPECT_GT(qAlpha(image.pixel(119, 30)), 0);
  EXPECT_EQ(qAlpha(image.pixel(60, 30)), 0);
}

// A glass of 200 x 100 design units over a backdrop split black | white at x = 100.
QImage renderGlass(LiquidGlassConfig c, double sf, const QImage& backdrop, qreal dpr = 1.0) {
  QImage target =
      transparentImage(static_cast<int>(std::ceil(c.width * sf)), static_cast<int>(std::ceil(c.height * sf)), dpr);
  QPainter p(&target);
  LiquidGlassPainter::paint(p, c, sf, backdrop.isNull() ? nullptr : &backdrop);
  return target;
}

QImage splitBackdrop(double width, double height, double margin) {
  QImage image(static_cast<int>(width + 2 * margin), static_cast<int>(height + 2 * margin),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  QPainter p(&image);
  p.fillRect(QRectF(margin + width / 2, 0, width, image.height()), Qt::white);
  image.setText("margin", QString::number(margin));
  return image;
}

// The width over which the grey rises from 10 % to 90 %, in logical pixels.
double edgeWidth(const QImage& image, int y) {
  double low = -1, high = -1;
  for (int x = 0; x < image.width(); ++x) {
    const int g = qRed(image.pixel(x, y));
    if (low < 0 && g > 0.1 * 255 * 0.99) low = x;
    if (high < 0 && g > 0.9 * 255 * 0.99) high = x;
  }
  return (high - low) / image.devicePixelRatio();
}

TEST(LiquidGlass, BackdropSigmaIsNotScaledButTheArcsIs) {
  LiquidGlassConfig plain;
  plain.width = 200;
  plain.height = 100;
  plain.borderRadius = 0;
  plain.opacity = 1.0;
  plain.blurSigma = 4;
  plain.showArcs = false;
  plain.showInnerShadows = false;
  plain.borderOpacity = 0;
  double widths[2];
  int i = 0;
  for (const double sf : {1.0, 2.0}) {
    const QImage glass = renderGlass(plain, sf, splitBackdrop(200 * sf, 100 * sf, 14));
    widths[i++] = edgeWidth(glass, static_cast<int>(50 * sf));
  }
  EXPECT_NEAR(widths[0], 2.56 * 4, 2.0);
  EXPECT_NEAR(widths[1], widths[0], 1.0);

  // The arcs' blur grows with the scale factor. Everything else about the arcs
  // scales too, so their glow past the corner curve is the same profile twice as
  // wide: the distance at which it falls to a quarter of its value on the curve doubles.
  LiquidGlassConfig arcs = plain;
  arcs.showArcs = true;
  arcs.borderRadius = 40;
  double reach[2];
  i = 0;
  for (const double sf : {1.0, 2.0}) {
    constexpr qreal dpr = 4.0;
    const QImage layer = LiquidGlassPainter::arcsLayer(arcs, sf, dpr);
    const double margin = layer.text("margin").toDouble();
    const double r = 40 * sf, a = 230 * std::numbers::pi / 180;
    auto alphaAt = [&](double d) {
      const QPointF p(margin + r + (r + d) * std::cos(a), margin + r + (r + d) * std::sin(a));
      return qAlpha(layer.pixel((p * dpr).toPoint()));
    };
    const int onCurve = alphaAt(0);
    double d = 0;
    while (alphaAt(d) > onCurve / 4 && d < 50) {
      d += 0.05;
    }
    reach[i++] = d;
  }
  EXPECT_GT(reach[0], 1.0);
  EXPECT_NEAR(reach[1] / reach[0], 2.0, 0.15);
}

TEST(LiquidGlass, ButtonLayersAndReferenceLook) {
  LiquidGlassConfig button;
  button.width = 240;
  button.height = 72;
  button.borderRadius = 36;
  button.arcEndTaper = 1.8;
  QImage scene(240, 72, QImage::Format_ARGB32_Premultiplied);
  scene.fill(QColor(0x13, 0x13, 0x13));
  QImage backdrop = splitBackdrop(240, 72, 4);
  backdrop.fill(QColor(0x13, 0x13, 0x13));
  for (const qreal dpr : {1.0, 2.0}) {
    QImage target = transparentImage(240, 72, dpr);
    target.fill(QColor(0x13, 0x13, 0x13));
    {
      QPainter p(&target);
      LiquidGlassPainter::paint(p, button, 1.0, &backdrop);
    }
    EXPECT_EQ(target.size(), QSize(240, 72) * dpr);
    auto at = [&](double x, double y) { return target.pixelColor(QPointF(x * dpr, y * dpr).toPoint()); };
    // Outside the rounded corner only the background shows.
    EXPECT_EQ(at(1, 1), QColor(0x13, 0x13, 0x13));
    // The top-left arc brightens the left end of the pill, over the glass.
    EXPECT_GT(at(4, 36).red(), at(120, 36).red() + 20);
    // The bottom-right arc brightens the right end.
    EXPECT_GT(at(236, 36).red(), at(120, 36).red() + 20);
    // The centre is the backdrop, faintly lit by the highlight and rim.
    EXPECT_NEAR(at(120, 36).red(), 0x13, 24);
    saveReference(target, dpr == 1.0 ? "glass_button" : "glass_button@2x");
  }
}

TEST(LiquidGlass, ArcsFlagsAndCaching) {
  LiquidGlassConfig c;
  c.width = 100;
  c.height = 60;
  c.borderRadius = 20;
  c.showArcs = false;
  c.arcsOnTop = true;
  c.showInnerShadows = false;
  c.borderOpacity = 0;
  c.opacity = 1;
  const QImage without = renderGlass(c, 1.0, QImage());
  c.showArcs = true;
  const QImage with = renderGlass(c, 1.0, QImage());
  // (2, 20): on the left side, where the top-left arc begins to hug the corner.
  EXPECT_LT(qAlpha(without.pixel(2, 20)), 20);
  EXPECT_GT(qAlpha(with.pixel(2, 20)), qAlpha(without.pixel(2, 20)) + 25);
  // The arcs layer is rendered once per input and then reused.
  const QImage a = LiquidGlassPainter::arcsLayer(c, 1.0, 1.0);
  const QImage b = LiquidGlassPainter::arcsLayer(c, 1.0, 1.0);
  EXPECT_EQ(a.cacheKey(), b.cacheKey());
  c.arcEndTaper = 1.8;
  EXPECT_NE(LiquidGlassPainter::arcsLayer(c, 1.0, 1.0).cacheKey(), a.cacheKey());
}

TEST(LiquidGlass, WidgetTakesItsScaledSizeAndBlursWhatLiesBeneath) {
  QWidget window;
  window.resize(800, 1704);  // tablet, sf = 2
  window.show();
  LiquidGlassConfig c;
  c.width = 100;
  c.height = 40;
  c.borderRadius = 20;
  auto* glass = new LiquidGlassEffect(c, new QWidget(), &window);
  EXPECT_EQ(glass->size(), QSize(200, 80));
  window.resize(393, 900);  // phone, sf = 1
  EXPECT_EQ(glass->size(), QSize(100, 40));
  EXPECT_EQ(glass->child()->parentWidget(), glass);

  QImage scene(393, 900, QImage::Format_ARGB32_Premultiplied);
  scene.fill(Qt::black);
  {
    QPainter p(&scene);
    p.fillRect(QRect(60, 0, 400, 900), Qt::white);
  }
  const paint::ImageBackdropSource source(scene);
  glass->move(10, 10);
  glass->setBackdropSource(&source);
  QImage shot = transparentImage(100, 40);
  glass->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
  // Black to the left of x = 50 in the glass, white from there: blurred into a
  // ramp, at the glass's opacity of 0.75.
  EXPECT_LT(qRed(shot.pixel(30, 20)), 40);
  EXPECT_GT(qRed(shot.pixel(70, 20)), 150);
  EXPECT_GT(qRed(shot.pixel(50, 20)), 40);
  EXPECT_LT(qRed(shot.pixel(50, 20)), 170);
  saveReference(testing::overBlack(shot), "glass_over_edge");
}

// Faint everywhere along the edge, brighter at the top-right than the bottom-left.
TEST(GlassBorder, FaintHairlineBrighterAtTheTopRight) {
  QImage image = transparentImage(200, 100);
  {
    QPainter p(&image);
    paintGlassBorder(p, QSizeF(200, 100), 16, 0.65);
  }
  const int topRight = qAlpha(image.pixel(150, 0));
  const int bottomLeft = qAlpha(image.pixel(50, 99));
  EXPECT_GT(topRight, bottomLeft);
  EXPECT_GT(bottomLeft, 0);
  EXPECT_EQ(qAlpha(image.pixel(100, 50)), 0);
}

}  // namespace
}  // namespace zelk::ui

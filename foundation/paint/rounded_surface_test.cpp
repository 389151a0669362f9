/*
 * Checks that a surface built by repeating its middle column and row equals the same surface
 * painted whole. For each case a reference painter makes its calls straight into a full-size
 * picture, and the two results are compared channel by channel. No difference is tolerated, so a
 * cut that shifts the blur's cells or the antialiased edges against the full drawing shows up as a
 * failure.
 */
#include "foundation/paint/rounded_surface.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace zelk::paint {
namespace {

// The surface drawn as it is, at its full size: what the repeated middle must give.
QImage drawnWhole(const QSizeF& size, double radius, QRgb fill, const std::vector<BoxShadow>& shadows, double margin,
                  qreal dpr) {
  // Rounded up as the surface's own size is: 163.37 high with margins of 35 gives 233.37, so 234
  // rows, the last only partly within the area.
  QImage image(static_cast<int>(std::ceil((size.width() + 2 * margin) * dpr)),
               static_cast<int>(std::ceil((size.height() + 2 * margin) * dpr)), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF shape(margin, margin, size.width(), size.height());
  paintOuterShadows(p, shape, radius, shadows);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(fill));
  p.drawRoundedRect(shape, radius, radius);
  return image;
}

// Reads both pictures by the bounds of `a`, so `b` must be at least as large and both must have
// 32-bit pixels.
int largestChannelDifference(const QImage& a, const QImage& b) {
  int worst = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      for (int shift : {0, 8, 16, 24}) {
        worst = std::max(
            worst, std::abs(static_cast<int>((ra[x] >> shift) & 0xFF) - static_cast<int>((rb[x] >> shift) & 0xFF)));
      }
    }
  }
  return worst;
}

TEST(RoundedSurfaceTest, IsThePictureDrawnWholeAtEverySizeAndRatio) {
  // A header card's three shadows (sharp, small and wide blurs, straight down), and one that
  // spreads and leans sideways.
  const std::vector<BoxShadow> card = {{QColor::fromRgba(0x0D000000), {0, 1.1}, 0, 0},
                                       {QColor::fromRgba(0x0D000000), {0, 4.4}, 4.4, 0},
                                       {QColor::fromRgba(0x1A000000), {0, 11}, 11, 0}};
  const std::vector<BoxShadow> leaning = {{QColor::fromRgba(0x40102030), {-6, 3}, 9, 4}};
  struct Case {
    const char* name;
    QSizeF size;
    double radius;
    const std::vector<BoxShadow>& shadows;
    double margin;
    qreal dpr;
  };
  // Without shadows the blur cell is 1 and the band 2 + 12 + 4 = 18, so the last case's 504 by 124
  // pixels grow from a picture of 37 by 37: two bands and one line to repeat each way.
  const Case cases[] = {
      {"header, expanded", {1380, 207}, 30, card, 35, 1},
      {"header, collapsing: a fraction of a pixel high", {1380, 163.37}, 30, card, 35, 1},
      {"header at twice the pixels", {690, 101.6}, 24, card, 35, 2},
      {"header at one and a half", {1000.3, 140.55}, 27.5, card, 35, 1.5},
      {"leaning, spread shadow", {400.5, 300.25}, 18, leaning, 30, 1},
      {"too small to repeat anything", {60, 40}, 20, card, 35, 1},
      {"no shadow", {500, 120}, 12, {}, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage surface = renderRoundedSurface(c.size, c.radius, 0xFF1E2230, c.shadows, c.margin, c.dpr);
    const QImage whole = drawnWhole(c.size, c.radius, 0xFF1E2230, c.shadows, c.margin, c.dpr);
    // Stops the test here on a mismatch, as the comparison below would otherwise read past the
    // smaller picture.
    ASSERT_EQ(surface.size(), whole.size());
    EXPECT_EQ(surface.devicePixelRatio(), c.dpr);
    EXPECT_EQ(surface.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(largestChannelDifference(surface, whole), 0);
  }
}

}  // namespace
}  // namespace zelk::paint

#include "foundation/paint/raster/dither.h"

#include <QLinearGradient>
#include <QRadialGradient>
#include <QRgba64>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

namespace zelk::paint {
namespace {

// A dark radial glow like the window background's: 0x0B in the middle, 0x13 at
// 45 % of the radius and 0x04 from the radius on; 16 grey levels in all.
constexpr QPointF kCenter(230.5, 140.25);
constexpr double kRadius = 200;

double exactGrey(double x, double y) {
  const double t = std::min(1.0, std::hypot(x - kCenter.x(), y - kCenter.y()) / kRadius);
  return t < 0.45 ? 0x0B + (0x13 - 0x0B) * t / 0.45 : 0x13 + (0x04 - 0x13) * (t - 0.45) / 0.55;
}

void paintGlow(QPainter& p) {
  QRadialGradient g(kCenter, kRadius);
  g.setStops({{0, QColor(0x0B, 0x0B, 0x0B)}, {0.45, QColor(0x13, 0x13, 0x13)}, {1, QColor(0x04, 0x04, 0x04)}});
  p.fillRect(QRectF(0, 0, 480, 320), g);
}

struct Deviation {
  double worstPixel = 0;  // largest |pixel - exact|
  double worstBlock = 0;  // largest |mean of an 8 by 8 block - its exact mean|
};

Deviation deviationFromExact(const QImage& image) {
  Deviation d;
  for (int by = 0; by + 8 <= image.height(); by += 8) {
    for (int bx = 0; bx + 8 <= image.width(); bx += 8) {
      double sum = 0, exactSum = 0;
      for (int y = by; y < by + 8; ++y) {
        for (int x = bx; x < bx + 8; ++x) {
          const double v = exactGrey(x + 0.5, y + 0.5);
          const int g = qGreen(image.pixel(x, y));
          d.worstPixel = std::max(d.worstPixel, std::abs(g - v));
          sum += g;
          exactSum += v;
        }
      }
      d.worstBlock = std::max(d.worstBlock, std::abs(sum - exactSum) / (8 * 8));
    }
  }
  return d;
}

TEST(Dither, ThresholdsAreAPermutationInTheBayerOrder) {
  std::set<int> seen;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      seen.insert(ditherThreshold(x, y));
    }
  }
  EXPECT_EQ(seen.size(), 256u);
  EXPECT_EQ(*seen.begin(), 0);
  EXPECT_EQ(*seen.rbegin(), 255);
  // The 2 by 2 core of the matrix: 0 2 / 3 1, scaled to 256.
  EXPECT_EQ(ditherThreshold(0, 0), 0);
  EXPECT_EQ(ditherThreshold(1, 0), 128);
  EXPECT_EQ(ditherThreshold(0, 1), 192);
  EXPECT_EQ(ditherThreshold(1, 1), 64);
  EXPECT_EQ(ditherThreshold(17, -15), ditherThreshold(1, 1));
}

// The oracle: each channel c of 16 bits floored from c * 255 / 65535 plus the pixel's threshold
// (t + 0.5) / 256, in floating point; where that sum lies within 10^-4 of a whole level, either
// level is right.
TEST(Dither, EachChannelIsItsExactLevelPlusThePixelsThreshold) {
  QImage deep(97, 41, QImage::Format_RGBA64_Premultiplied);
  std::mt19937 random(3);
  for (int y = 0; y < deep.height(); ++y) {
    auto* line = reinterpret_cast<QRgba64*>(deep.scanLine(y));
    for (int x = 0; x < deep.width(); ++x) {
      // Opaque and translucent pixels; every alpha in range and the colour at most the alpha.
      const int alpha = x % 3 == 0 ? 0xFFFF : static_cast<int>(random() % 0x10000);
      const auto channel = [&] { return static_cast<quint16>(alpha ? random() % (alpha + 1) : 0); };
      line[x] = QRgba64::fromRgba64(channel(), channel(), channel(), static_cast<quint16>(alpha));
    }
  }
  const QPoint phase(5, 11);
  const QImage out = ditherTo8Bit(deep, phase);
  ASSERT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < deep.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgba64*>(deep.constScanLine(y));
    for (int x = 0; x < deep.width(); ++x) {
      const double t = (ditherThreshold(x + phase.x(), y + phase.y()) + 0.5) / 256;
      const QRgb got = out.pixel(x, y);
      // Some opaque pixels come out of the 16-bit pipeline a step or two short.
      const int alpha = in[x].alpha() >= 0xFFFC ? 0xFFFF : in[x].alpha();
      const std::pair<int, int> channels[] = {
          {alpha, qAlpha(got)}, {in[x].red(), qRed(got)}, {in[x].green(), qGreen(got)}, {in[x].blue(), qBlue(got)}};
      for (const auto& [c, level] : channels) {
        const double exact = c * 255.0 / 65535.0 + t;
        const bool tie = std::abs(exact - std::round(exact)) < 1e-4;
        ASSERT_TRUE(level == static_cast<int>(std::floor(exact)) ||
                    (tie && (level == std::lround(exact) || level == std::lround(exact) - 1)))
            << x << "," << y << ": " << c << " gave " << level << " for " << exact;
      }
    }
  }
}

// Straight into 8 bits the glow is flat rings half a level off at their edges;
// dithered, each pixel is within a level of the exact grey and every small block
// averages to it, so no ring edge is left to see.
TEST(Dither, GlowStaysWithinALevelAndLosesItsRings) {
  QImage banded(480, 320, QImage::Format_RGB32);
  {
    QPainter p(&banded);
    paintGlow(p);
  }
  const QImage dithered = renderDithered(QSizeF(480, 320), 1.0, paintGlow);
  ASSERT_EQ(dithered.size(), QSize(480, 320));
  EXPECT_EQ(dithered.format(), QImage::Format_RGB32);  // opaque throughout

  const Deviation plain = deviationFromExact(banded);
  const Deviation smooth = deviationFromExact(dithered);
  EXPECT_GT(plain.worstBlock, 0.18) << plain.worstBlock;  // the rings the test must see
  EXPECT_LT(smooth.worstPixel, 1.0 + 0.02);
  EXPECT_LT(smooth.worstBlock, 0.11) << smooth.worstBlock;

  // The same 16 levels, only mixed: none outside the glow's range, grey stays grey.
  std::set<int> levels;
  for (int y = 0; y < 320; ++y) {
    for (int x = 0; x < 480; ++x) {
      const QRgb p = dithered.pixel(x, y);
      ASSERT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p)) << x << "," << y;
      levels.insert(qGreen(p));
    }
  }
  EXPECT_EQ(*levels.begin(), 0x04);
  EXPECT_EQ(*levels.rbegin(), 0x13);
  EXPECT_LE(levels.size(), 16u);
}

// A translucent layer keeps a valid premultiplied colour (never above its alpha)
// with its alpha dithered too, at the requested ratio and offset.
TEST(Dither, TranslucentLayersStayPremultipliedAtTheirRatio) {
  const QRectF bounds(10, 20, 300, 40);
  const QImage image = renderDithered(bounds, 2.0, [&](QPainter& p) {
    QLinearGradient g(bounds.topLeft(), bounds.topRight());
    g.setColorAt(0, QColor(255, 255, 255, 0));
    g.setColorAt(1, QColor(255, 255, 255, 24));
    p.fillRect(bounds, g);
  });
  EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(image.size(), QSize(600, 80));
  EXPECT_EQ(image.devicePixelRatio(), 2.0);
  double worst = 0, rowSum = 0, rowExact = 0;
  for (int x = 0; x < 600; ++x) {
    for (int y = 0; y < 16; ++y) {
      const QRgb p = image.pixel(x, y);
      EXPECT_LE(qRed(p), qAlpha(p));
      const double exact = 24.0 * (x + 0.5) / 600;
      worst = std::max(worst, std::abs(qAlpha(p) - exact));
      rowSum += qAlpha(p);
      rowExact += exact;
    }
  }
  EXPECT_LT(worst, 1.02);
  EXPECT_NEAR(rowSum / rowExact, 1.0, 0.01);
}

TEST(Dither, PhaseContinuesThePatternAcrossTiles) {
  QImage deep(64, 32, QImage::Format_RGBA64_Premultiplied);
  deep.fill(QColor::fromRgba64(0x7FFF, 0x7FFF, 0x7FFF));  // half-way between two levels
  const QImage whole = ditherTo8Bit(deep);
  const QImage right = ditherTo8Bit(deep.copy(21, 5, 43, 27), QPoint(21, 5));
  for (int y = 0; y < 27; ++y) {
    for (int x = 0; x < 43; ++x) {
      ASSERT_EQ(right.pixel(x, y), whole.pixel(x + 21, y + 5)) << x << "," << y;
    }
  }
  EXPECT_TRUE(ditherTo8Bit(QImage()).isNull());
}

}  // namespace
}  // namespace zelk::paint

#include "foundation/paint/raster/coverage_blend.h"
#include "testing/support/premultiplied_noise.h"

#include <QPainter>
#include <QPainterPath>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace zelk::paint {
namespace {

using zelk::testing::premultipliedNoise;

// An antialiased rounded rectangle, white, as RoundedMask draws it.
QImage roundedCoverage(int w, int h, double radius) {
  QImage mask(w, h, QImage::Format_ARGB32_Premultiplied);
  mask.fill(Qt::transparent);
  QPainter p(&mask);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(0.3, 0.6, w - 0.9, h - 1.1), radius, radius);
  p.fillPath(shape, Qt::white);
  return mask;
}

// The oracle is QPainter itself: the same blends through its raster engine, pixel for pixel,
// over pictures tall enough for it to split them over its threads.
TEST(CoverageBlend, MatchesQPainterExactly) {
  // Straight (not premultiplied) colours, as a QColor holds them.
  const QRgb colours[] = {0x80000000, 0xCC040404, 0x01FFFFFF, 0x80C8285A,
                          0xFE000000, 0x00000000, 0xFF0AC81E, 0x33121212};
  const struct {
    int w, h;
    QSize coverage;
  } sizes[] = {{1, 1, {1, 1}}, {37, 5, {37, 5}}, {300, 180, {300, 180}}, {120, 140, {90, 100}}};
  unsigned seed = 1;
  for (const auto& size : sizes) {
    const QImage start = premultipliedNoise(size.w, size.h, seed++);
    const QImage coverage = roundedCoverage(size.coverage.width(), size.coverage.height(), 14);
    {
      QImage ours = start.copy();
      keepCoverage(ours, coverage);
      QImage theirs = start.copy();
      QPainter p(&theirs);
      p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      p.drawImage(QPointF(0, 0), coverage);
      p.end();
      EXPECT_EQ(ours, theirs) << "cut " << size.w << "x" << size.h;
    }
    for (const QRgb colour : colours) {
      QImage tinted = start.copy();
      fillSourceOver(tinted, qPremultiply(colour));
      QImage theirs = start.copy();
      QPainter p(&theirs);
      p.fillRect(theirs.rect(), QColor::fromRgba(colour));
      p.end();
      EXPECT_EQ(tinted, theirs) << "tint " << std::hex << colour << std::dec << " " << size.w << "x" << size.h;

      QImage both = start.copy();
      tintAndKeepCoverage(both, qPremultiply(colour), coverage);
      QPainter q(&theirs);
      q.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      q.drawImage(QPointF(0, 0), coverage);
      q.end();
      EXPECT_EQ(both, theirs) << "tint and cut " << std::hex << colour << std::dec << " " << size.w << "x" << size.h;
    }
  }
}

// Laid over a picture, in part and at offsets that cut it at every edge of the target, over a
// premultiplied target and an opaque one (a window's backing store): QPainter's drawImage of
// the same part at the same place, pixel for pixel, for premultiplied pictures, for Alpha8
// ones, which QPainter draws as black, and for Alpha8 ones laid as white, which QPainter draws
// from the premultiplied white picture of that alpha.
TEST(CoverageBlend, LaysPicturesAsQPainterDrawsThem) {
  const QImage picture = premultipliedNoise(203, 150, 11);
  QImage alpha(picture.size(), QImage::Format_Alpha8);
  QImage white(picture.size(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < alpha.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    auto* w = reinterpret_cast<QRgb*>(white.scanLine(y));
    for (int x = 0; x < alpha.width(); ++x) {
      alpha.scanLine(y)[x] = static_cast<uchar>(qAlpha(in[x]));
      w[x] = qAlpha(in[x]) * 0x01010101u;
    }
  }
  // Runs of clear pixels, which the laying skips, and of opaque ones.
  for (int y = 20; y < 60; ++y) {
    std::fill_n(alpha.scanLine(y) + 30, 40, uchar{0});
    std::fill_n(alpha.scanLine(y) + 100, 25, uchar{255});
    std::fill_n(reinterpret_cast<QRgb*>(white.scanLine(y)) + 30, 40, QRgb{0});
    std::fill_n(reinterpret_cast<QRgb*>(white.scanLine(y)) + 100, 25, QRgb{0xffffffffu});
  }
  enum class Lay { kBlend, kShade, kLighten };
  const struct {
    QPoint at;
    QRect area;
  } cases[] = {{{0, 0}, picture.rect()},        {{17, 9}, {3, 5, 101, 77}},   {{-40, -13}, {0, 0, 203, 150}},
               {{150, 120}, {10, 10, 120, 60}}, {{5, 3}, {190, 140, 40, 40}}, {{2, 1}, {7, 2, 1, 1}},
               {{60, 0}, {-20, -5, 80, 30}}};
  for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
    QImage start = premultipliedNoise(190, 140, 12).convertToFormat(format);
    if (format == QImage::Format_RGB32) {
      // Opaque pixels, every channel in use.
      for (int y = 0; y < start.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(start.scanLine(y));
        for (int x = 0; x < start.width(); ++x) {
          row[x] = 0xff000000u | ((row[x] * 2654435761u) & 0xffffffu);
        }
      }
    }
    for (const auto& c : cases) {
      for (const Lay lay : {Lay::kBlend, Lay::kShade, Lay::kLighten}) {
        QImage ours = start.copy();
        switch (lay) {
          case Lay::kBlend:
            blendSourceOver(ours, c.at, picture, c.area);
            break;
          case Lay::kShade:
            shadeByAlpha(ours, c.at, alpha, c.area);
            break;
          case Lay::kLighten:
            lightenByAlpha(ours, c.at, alpha, c.area);
            break;
        }
        QImage theirs = start.copy();
        {
          QPainter p(&theirs);
          p.drawImage(c.at, lay == Lay::kBlend ? picture : lay == Lay::kShade ? alpha : white, c.area);
        }
        const char* name = lay == Lay::kBlend ? "blend" : lay == Lay::kShade ? "shade" : "lighten";
        EXPECT_EQ(ours, theirs) << name << " at " << c.at.x() << "," << c.at.y() << " of " << c.area.x() << ","
                                << c.area.y() << " " << c.area.width() << "x" << c.area.height()
                                << (format == QImage::Format_RGB32 ? " on RGB32" : "");
      }
    }
  }
}

}  // namespace
}  // namespace zelk::paint

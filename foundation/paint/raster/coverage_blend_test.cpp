#include "foundation/paint/raster/coverage_blend.h"

#include <QPainter>
#include <QPainterPath>
#include <gtest/gtest.h>

#include <random>

namespace zelk::paint {
namespace {

// Premultiplied pixels of every kind: transparent, opaque, faint and in between.
QImage noise(int w, int h, unsigned seed) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  std::mt19937 random(seed);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const int kind = static_cast<int>(random() % 4);
      const int a = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<int>(random() % 256);
      const auto channel = [&] { return a == 0 ? 0 : static_cast<int>(random() % (a + 1)); };
      row[x] = qRgba(channel(), channel(), channel(), a);
    }
  }
  return image;
}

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
    const QImage start = noise(size.w, size.h, seed++);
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

}  // namespace
}  // namespace zelk::paint

#include "foundation/paint/raster/laid_runs.h"

#include "foundation/paint/raster/coverage_blend.h"
#include "testing/support/premultiplied_noise.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace zelk::paint {
namespace {

using zelk::testing::premultipliedNoise;
using Runs = std::vector<std::pair<int, int>>;

// A page as a widget keeps it: clear, with a translucent card, antialiased text-like specks and a
// pixel on the right-hand edge.
QImage sparsePage(int w, int h) {
  QImage page(w, h, QImage::Format_ARGB32_Premultiplied);
  page.fill(Qt::transparent);
  QPainter p(&page);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0, 0, 0, 110));
  p.setPen(QColor(255, 255, 255, 40));
  p.drawRoundedRect(QRectF(w * 0.2 + 0.4, h * 0.15 + 0.3, w * 0.5, h * 0.3), 12, 12);
  p.setPen(QColor(230, 230, 230));
  p.setFont(QFont(QStringLiteral("Sans"), 11));
  for (int line = 0; line < 4; ++line) {
    p.drawText(QPointF(w * 0.1 + line * 3.3, h * 0.6 + line * 19.7), QStringLiteral("Up to 3 devices  No logs"));
  }
  p.end();
  page.setPixel(w - 1, h - 1, qRgba(10, 10, 10, 20));
  return page;
}

// Laying the runs leaves what laying the whole picture leaves, wherever the picture lands and
// whatever part of it is laid, over either kind of window pixels.
TEST(LaidRuns, LayingTheRunsLeavesWhatLayingThePictureLeaves) {
  QImage clear(64, 9, QImage::Format_ARGB32_Premultiplied);
  clear.fill(Qt::transparent);
  const QImage pictures[] = {sparsePage(333, 210), premultipliedNoise(97, 41, 7), clear};
  const struct {
    QPoint at;
    QRect area;  // empty: the whole picture
  } placements[] = {{{0, 0}, {}},     {{5, 3}, {}},
                    {{-17, -9}, {}},  {{40, 20}, {30, 40, 101, 77}},
                    {{300, 190}, {}}, {{0, 0}, {90, 0, 1, 300}}};
  unsigned seed = 11;
  for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
    for (const QImage& picture : pictures) {
      const LaidRuns runs = LaidRuns::of(picture);
      ASSERT_TRUE(runs.fits(picture.size()));
      for (const auto& placement : placements) {
        const QRect area = placement.area.isEmpty() ? picture.rect() : placement.area;
        QImage window = premultipliedNoise(360, 230, seed++).convertToFormat(format);
        QImage whole = window.copy();
        blendSourceOver(whole, placement.at, picture, area);
        runs.blendOver(window, placement.at, picture, area);
        EXPECT_EQ(window, whole) << picture.width() << "x" << picture.height() << " at " << placement.at.x() << ","
                                 << placement.at.y() << " format " << format;
      }
    }
  }
}

TEST(LaidRuns, RunsHoldEveryPixelThatIsNotClearAndJoinShortGaps) {
  const int w = 200;
  QImage picture(w, 4, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  // Row 0 stays clear. Row 1: a gap of exactly the joining length, then one longer.
  const int gap = LaidRuns::kJoinGap;
  picture.setPixel(3, 1, qRgba(0, 0, 0, 1));
  picture.setPixel(4 + gap, 1, qRgba(0, 0, 0, 1));
  picture.setPixel(4 + gap + 1 + gap + 1, 1, qRgba(0, 0, 0, 1));
  // Row 2: from the first column to the last.
  picture.setPixel(0, 2, qRgba(0, 0, 0, 255));
  picture.setPixel(w - 1, 2, qRgba(0, 0, 0, 255));
  for (int x = 1; x < w - 1; x += gap) {
    picture.setPixel(x, 2, qRgba(9, 9, 9, 9));
  }
  // Row 3: one pixel that is not valid premultiplied (no alpha, some colour) still counts.
  picture.setPixel(50, 3, qRgba(1, 0, 0, 0));
  const LaidRuns runs = LaidRuns::of(picture);
  EXPECT_EQ(runs.row(0), Runs{});
  const int third = 4 + gap + 1 + gap + 1;
  EXPECT_EQ(runs.row(1), (Runs{{3, 5 + gap}, {third, third + 1}}));
  EXPECT_EQ(runs.row(2), (Runs{{0, w}}));
  EXPECT_EQ(runs.row(3), (Runs{{50, 51}}));
}

TEST(LaidRuns, OtherPicturesHaveNoRunsAndAreLaidWhole) {
  QImage grey(20, 20, QImage::Format_Grayscale8);
  grey.fill(7);
  EXPECT_FALSE(LaidRuns::of(grey).fits(grey.size()));
  EXPECT_FALSE(LaidRuns::of(QImage()).fits(QSize()));
  // Runs of another size fall back to laying the whole picture.
  const QImage small = premultipliedNoise(30, 20, 3);
  const QImage other = premultipliedNoise(31, 20, 4);
  const LaidRuns runs = LaidRuns::of(small);
  QImage window = premultipliedNoise(40, 30, 5);
  QImage whole = window.copy();
  blendSourceOver(whole, {2, 2}, other, other.rect());
  runs.blendOver(window, {2, 2}, other, other.rect());
  EXPECT_EQ(window, whole);
}

}  // namespace
}  // namespace zelk::paint

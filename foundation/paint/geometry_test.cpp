#include "foundation/paint/geometry.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zelk::paint {
namespace {

std::vector<QRect> rectsOf(const QRegion& region) { return {region.begin(), region.end()}; }

QRegion oneAtATime(const std::vector<QRect>& rects) {
  QRegion region;
  for (const QRect& r : rects) {
    region += r;
  }
  return region;
}

// The union made in one pass is the region's own, rectangle for rectangle (what a repaint
// area is worked out from): cases that touch, stack, nest, repeat and are empty, then many drawn
// at random.
TEST(UnitedRects, AreTheRectanglesOfTheirUnionOneAtATime) {
  std::vector<std::vector<QRect>> cases = {
      {},
      {QRect()},
      {QRect(3, 4, 10, 5)},
      {QRect(0, 0, 10, 10), QRect(10, 0, 5, 10)},                      // abutting across
      {QRect(0, 0, 10, 10), QRect(0, 10, 10, 4)},                      // stacked, the same runs
      {QRect(0, 0, 10, 10), QRect(2, 2, 3, 3)},                        // nested
      {QRect(5, 5, 8, 8), QRect(5, 5, 8, 8)},                          // twice
      {QRect(0, 0, 4, 20), QRect(10, 0, 4, 20), QRect(0, 20, 14, 3)},  // two columns on a bar
      {QRect(0, 0, 4, 10), QRect(10, 5, 4, 10), QRect(20, 0, 0, 30)},  // staggered, one empty
      {QRect(-40, -30, 25, 12), QRect(-20, -25, 30, 40), QRect(5, 8, 1, 1)}};
  std::mt19937 random(20261218);
  for (int i = 0; i < 3000; ++i) {
    std::uniform_int_distribution<int> count(1, 60), span(8, 400), size(0, 70);
    const int n = count(random);
    const int reach = span(random);
    std::uniform_int_distribution<int> at(-reach / 4, reach);
    std::vector<QRect> rects;
    for (int j = 0; j < n; ++j) {
      rects.emplace_back(at(random), at(random), size(random), size(random));
    }
    cases.push_back(std::move(rects));
  }
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const QRegion united = unitedRects(cases[c]);
    EXPECT_EQ(rectsOf(united), rectsOf(oneAtATime(cases[c]))) << "case " << c;
    EXPECT_EQ(united.boundingRect(), oneAtATime(cases[c]).boundingRect()) << "case " << c;
  }
}

// A region made by setRects() is only sound when its rectangles keep the rules Qt's own
// operations read them by (bands sorted top to bottom and left to right, one height within a
// band, no overlap, no runs touching across): unions, intersections, differences, translations
// and hit tests on it match those on the region built one rectangle at a time, over edge sets
// (one pixel, touching, duplicated, negative, empty) and random ones.
TEST(UnitedRects, ActAsTheirUnionUnderRegionOperations) {
  std::vector<std::vector<QRect>> cases = {{QRect(0, 0, 1, 1)},
                                           {QRect(0, 0, 1, 1), QRect(1, 0, 1, 1), QRect(0, 1, 1, 1)},
                                           {QRect(-5, -5, 3, 3), QRect(-5, -5, 3, 3), QRect(-2, -5, 3, 3)},
                                           {QRect(0, 0, 10, 2), QRect(0, 2, 5, 2), QRect(5, 2, 5, 2)},
                                           {QRect(0, 0, 0, 5), QRect(2, 2, 3, 0), QRect(1, 1, 1, 1)}};
  std::mt19937 random(20261218);
  for (int i = 0; i < 1500; ++i) {
    std::uniform_int_distribution<int> count(1, 40), at(-60, 120), size(0, 50);
    std::vector<QRect> rects(static_cast<std::size_t>(count(random)));
    for (QRect& r : rects) {
      r = QRect(at(random), at(random), size(random), size(random));
    }
    cases.push_back(std::move(rects));
  }
  std::uniform_int_distribution<int> at(-80, 140), size(1, 90), shift(-30, 30);
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const QRegion united = unitedRects(cases[c]);
    const QRegion expected = oneAtATime(cases[c]);
    QRegion other(QRect(at(random), at(random), size(random), size(random)));
    other += QRect(at(random), at(random), size(random), size(random));
    const int dx = shift(random);
    const int dy = shift(random);
    EXPECT_EQ(united, expected) << "case " << c;
    EXPECT_EQ(rectsOf(united | other), rectsOf(expected | other)) << "case " << c;
    EXPECT_EQ(rectsOf(other | united), rectsOf(other | expected)) << "case " << c;
    EXPECT_EQ(rectsOf(united & other), rectsOf(expected & other)) << "case " << c;
    EXPECT_EQ(rectsOf(united - other), rectsOf(expected - other)) << "case " << c;
    EXPECT_EQ(rectsOf(other - united), rectsOf(other - expected)) << "case " << c;
    EXPECT_EQ(rectsOf(united ^ other), rectsOf(expected ^ other)) << "case " << c;
    EXPECT_EQ(rectsOf(united.translated(dx, dy)), rectsOf(expected.translated(dx, dy))) << "case " << c;
    EXPECT_EQ(rectsOf(united & other.boundingRect()), rectsOf(expected & other.boundingRect())) << "case " << c;
    EXPECT_EQ(united.intersects(other), expected.intersects(other)) << "case " << c;
    QRegion grown = united;
    grown += other.boundingRect();
    EXPECT_EQ(rectsOf(grown), rectsOf(expected | other.boundingRect())) << "case " << c;
    for (int p = 0; p < 20; ++p) {
      const QPoint point(at(random), at(random));
      EXPECT_EQ(united.contains(point), expected.contains(point)) << "case " << c << " at " << p;
    }
  }
}

}  // namespace
}  // namespace zelk::paint

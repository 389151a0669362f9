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

}  // namespace
}  // namespace zelk::paint

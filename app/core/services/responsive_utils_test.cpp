/*
 * Checks the font cap and the three scale functions with windows whose ratios are easy to work
 * out.
 */
#include "app/core/services/responsive_utils.h"

#include <gtest/gtest.h>

namespace zelk::app {
namespace {

TEST(ResponsiveUtilsTest, FontSizeWidthRatioIsCappedAtOneAndAHalf) {
  // 642 sits exactly on the cap; the wider windows must give the same size.
  for (double width : {642.0, 900.0, 1920.0}) {
    EXPECT_DOUBLE_EQ(ResponsiveUtils::fontSize({width, 800}, 16), 24.0) << width;
    EXPECT_DOUBLE_EQ(ResponsiveUtils::fontSize({width, 800}, 16, 1.25), 30.0) << width;
  }
  EXPECT_DOUBLE_EQ(ResponsiveUtils::fontSize({428, 800}, 16), 16.0);
}

TEST(ResponsiveUtilsTest, ScalesAgainstTheDesignWindow) {
  // Twice the design width and half its height, so scaleMin must pick the height ratio: 20 * 0.5 =
  // 10.
  const QSizeF window(856, 463);
  EXPECT_DOUBLE_EQ(ResponsiveUtils::scaleWidth(window, 10), 20.0);
  EXPECT_DOUBLE_EQ(ResponsiveUtils::scaleHeight(window, 20), 10.0);
  EXPECT_DOUBLE_EQ(ResponsiveUtils::scaleMin(window, 20), 10.0);
}

}  // namespace
}  // namespace zelk::app

/*
 * Offers stateless size calculations: callers pass the current window each time, so nothing needs
 * refreshing after a resize. At the design size the scale functions return their input unchanged.
 */
#pragma once

#include <QSizeF>

namespace zelk::app {

// Alert-card sizes, scaled against a 428 x 926 design window.
class ResponsiveUtils {
 public:
  static constexpr double kDesignWidth = 428.0;
  static constexpr double kDesignHeight = 926.0;
  // Reached at a width of 642, since 428 * 1.5 = 642.
  static constexpr double kMaxFontScale = 1.5;

  [[nodiscard]] static double screenWidth(QSizeF window) { return window.width(); }
  [[nodiscard]] static double screenHeight(QSizeF window) { return window.height(); }
  [[nodiscard]] static double scaleWidth(QSizeF window, double value);
  [[nodiscard]] static double scaleHeight(QSizeF window, double value);
  [[nodiscard]] static double scaleMin(QSizeF window, double value);
  [[nodiscard]] static double fontSize(QSizeF window, double base, double textScaleFactor = 1.0);

  ResponsiveUtils() = delete;
};

}  // namespace zelk::app

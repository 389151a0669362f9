/*
 * Scales sizes by the ratio of the window to the design window, using plain arithmetic without
 * rounding.
 */
#include "app/core/services/responsive_utils.h"

#include <algorithm>

namespace zelk::app {

double ResponsiveUtils::scaleWidth(QSizeF window, double value) { return value * window.width() / kDesignWidth; }

double ResponsiveUtils::scaleHeight(QSizeF window, double value) { return value * window.height() / kDesignHeight; }

double ResponsiveUtils::scaleMin(QSizeF window, double value) {
  return value * std::min(window.width() / kDesignWidth, window.height() / kDesignHeight);
}

double ResponsiveUtils::fontSize(QSizeF window, double base, double textScaleFactor) {
  // The cap applies to the width ratio only; textScaleFactor multiplies afterwards and can exceed
  // it.
  return base * std::min(window.width() / kDesignWidth, kMaxFontScale) * textScaleFactor;
}

}  // namespace zelk::app

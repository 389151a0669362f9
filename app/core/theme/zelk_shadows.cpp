/*
 * Builds three black shadow layers whose downward offsets grow with one size: for s = 10 they are
 * 1, 4 and 10 pixels.
 */
#include "app/core/theme/zelk_shadows.h"

namespace zelk::ui {

std::vector<paint::BoxShadow> ZelkShadows::scaled(const ResponsiveScale& scale, double x) {
  return of(x * scale.scaleFactor());
}

std::vector<paint::BoxShadow> ZelkShadows::of(double s) {
  return {
      {QColor::fromRgba(0x0D000000), QPointF(0, 0.1 * s), 0.0, 0.0},
      {QColor::fromRgba(0x0D000000), QPointF(0, 0.4 * s), 0.4 * s, 0.0},
      {QColor::fromRgba(0x1A000000), QPointF(0, s), s, 0.0},
  };
}

}  // namespace zelk::ui

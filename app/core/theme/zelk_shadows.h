#pragma once

#include "app/core/utils/responsive_scale.h"
#include "foundation/paint/shadow.h"

#include <vector>

namespace zelk::ui {

class ZelkShadows {
 public:
  // The three-layer soft drop shadow of cards, pills and buttons for a design
  // size x, scaled: a hairline, a near shadow and a far one.
  [[nodiscard]] static std::vector<paint::BoxShadow> scaled(const ResponsiveScale& scale, double x);
  // The same for a size s already in logical pixels.
  [[nodiscard]] static std::vector<paint::BoxShadow> of(double s);
};

}  // namespace zelk::ui

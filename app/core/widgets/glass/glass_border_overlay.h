#pragma once

#include <QPainter>

namespace zelk::ui {

struct GlassBorderDesign {
  static constexpr QRgb kUniform = 0x12FFFFFF;
  static constexpr QRgb kGlintFrom = 0x26FFFFFF;  // top-right
  static constexpr QRgb kGlintTo = 0x00FFFFFF;    // bottom-left
};

// The hairline border that cards, tiles, the search field and filter tabs lay
// over their glass: a faint even line with a brighter top-right corner.
void paintGlassBorder(QPainter& painter, const QSizeF& size, double borderRadius, double borderWidth);

}  // namespace zelk::ui

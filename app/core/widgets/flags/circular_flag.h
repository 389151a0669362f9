#pragma once

#include "app/core/widgets/flags/flag_table.h"

#include <QImage>
#include <QPainter>
#include <QString>

namespace zelk::ui {

struct CircularFlagDesign {
  // Drawn for a code without a flag and for a flag file that is missing or does not load.
  static constexpr QRgb kPlaceholder = 0xFF333333;
};

// Paints a round flag. The pictures are round by their own mask, which the SVG renderer does
// not apply, so the painter cuts every picture to its circle itself.
class CircularFlagPainter {
 public:
  // The flag of `countryCode` filling the square `box`; the grey circle when there is none.
  static void paint(QPainter& painter, const QRectF& box, const QString& countryCode);

  // The flag's picture cut to its circle, `pixels` wide, or a null image when it has none.
  [[nodiscard]] static QImage roundImage(const QString& assetKey, int pixels);
};

}  // namespace zelk::ui

#pragma once

#include <QLinearGradient>
#include <QPainter>

#include <functional>

namespace zelk::ui {

struct GradientMaskedIconDesign {
  static constexpr QRgb kTop = 0xFFFFFFFF;     // at 4.03 half-heights above the centre
  static constexpr QRgb kBottom = 0x00737373;  // at the bottom edge
  static constexpr double kStartAlignment = -4.03;
  // Paints the picture centred in the box it is given.
  using IconPaint = std::function<void(QPainter&, const QRectF& box)>;
};

// The large icons of the status screens and the warning icon of the device dialog, faded from
// light grey at their top to nothing at their bottom: the icon's pixels keep their
// coverage and take the gradient's colour. The gradient starts far above the box, so only its
// last part (from 0.602 of the way) lies on it.
class GradientMaskedIconPainter {
 public:
  static void paint(QPainter& painter, const QSizeF& size, const GradientMaskedIconDesign::IconPaint& icon);
  // The gradient over a box, its colours mixed unpremultiplied as the design's renderer does.
  [[nodiscard]] static QLinearGradient gradient(const QRectF& box);
};

}  // namespace zelk::ui

/*
 * Draws the glass border in two passes over the same outline: an even line first, then a diagonal
 * gradient line on top that fades out towards the bottom-left.
 */
#include "app/core/widgets/glass/glass_border_overlay.h"

#include "app/core/widgets/painters/gradient_border_painters.h"
#include "foundation/paint/geometry.h"
#include "foundation/paint/painter_state.h"

namespace zelk::ui {

void paintGlassBorder(QPainter& painter, const QSizeF& size, double borderRadius, double borderWidth) {
  {
    // A uniform border drawn inside the box: its outer edge on the box's outline.
    paint::PainterSaver saver(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the path moves in by half the width. For width 2 and radius
    // 16 the path has radius 15, and the outer edge is back at 16.
    const double h = borderWidth / 2;
    const QRectF rect = QRectF(QPointF(0, 0), size).adjusted(h, h, -h, -h);
    painter.setPen(QPen(QColor::fromRgba(GlassBorderDesign::kUniform), borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(paint::roundedRectPath(rect, std::max(0.0, borderRadius - h)));
  }
  const RRectGradientBorderPainter glint(
      borderWidth, borderRadius,
      {{1, -1},
       {-1, 1},
       {{0, QColor::fromRgba(GlassBorderDesign::kGlintFrom)}, {1, QColor::fromRgba(GlassBorderDesign::kGlintTo)}}});
  glint.paint(painter, size);
}

}  // namespace zelk::ui

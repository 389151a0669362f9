/*
 * Strokes rounded rectangles and circles with gradient pens. Each painter insets the painted size
 * by half the stroke, builds its gradient over that inset rectangle and passes both to a shared
 * stroke helper. The helpers restore the painter's state on return, so painters can be called one
 * after another.
 */
#include "app/core/widgets/painters/gradient_border_painters.h"

#include "foundation/paint/geometry.h"
#include "foundation/paint/painter_state.h"
#include "foundation/paint/sweep_gradient.h"

#include <numbers>

namespace zelk::ui {
namespace {

// A pen spreads half its width to each side of the path, so this inset puts the stroke's outer
// edge on the box edge: 100 by 40 with stroke 2 gives (1, 1) to (99, 39). The stroke must be
// thinner than both sides, or the rectangle turns inside out.
QRectF strokeRect(const QSizeF& size, double strokeWidth) {
  const double h = strokeWidth / 2.0;
  return QRectF(QPointF(h, h), QPointF(size.width() - h, size.height() - h));
}

// Qt's default join is bevelled; the mitre keeps square corners pointed when the radius is 0.
QPen strokePen(const QBrush& brush, double width) {
  QPen pen(brush, width);
  pen.setJoinStyle(Qt::MiterJoin);
  return pen;
}

void strokeRRect(QPainter& painter, const QRectF& rect, double radius, const QBrush& brush, double width) {
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(strokePen(brush, width));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(paint::roundedRectPath(rect, radius));
}

void strokeOval(QPainter& painter, const QRectF& rect, const QBrush& brush, double width) {
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(strokePen(brush, width));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(rect);
}

}  // namespace

// Alignments are resolved against the rectangle, so begin (1, -1) over (1, 1) to (99, 39) starts
// at its top-right, (99, 1). Pad spread holds the end colours beyond both points.
QLinearGradient AlignedLinearGradient::createOver(const QRectF& rect) const {
  QLinearGradient g(paint::alignmentToPoint(rect, begin), paint::alignmentToPoint(rect, end));
  g.setStops(stops);
  g.setSpread(QGradient::PadSpread);
  return g;
}

void RRectGradientBorderPainter::paint(QPainter& painter, const QSizeF& size) const {
  const QRectF rect = strokeRect(size, strokeWidth);
  strokeRRect(painter, rect, radius, gradient.createOver(rect), strokeWidth);
}

void GoldRRectBorderPainter::paint(QPainter& painter, const QSizeF& size) const {
  // Both stops are the same gold and only the alpha falls, from 51 to 8, so the border fades out
  // towards the bottom-left.
  const AlignedLinearGradient gold{{1, -1}, {-1, 1}, {{0, QColor::fromRgba(kFrom)}, {1, QColor::fromRgba(kTo)}}};
  const QRectF rect = strokeRect(size, strokeWidth);
  strokeRRect(painter, rect, radius, gold.createOver(rect), strokeWidth);
}

void CircleGradientBorderPainter::paint(QPainter& painter, const QSizeF& size) const {
  const AlignedLinearGradient gradient{{1, -1}, {-1, 1}, {{0, startColor}, {1, endColor}}};
  const QRectF rect = strokeRect(size, strokeWidth);
  strokeOval(painter, rect, gradient.createOver(rect), strokeWidth);
}

void SweepGradientCircleBorderPainter::paint(QPainter& painter, const QSizeF& size) const {
  const QColor bright(255, 255, 255, brightAlpha);
  const QColor dim(255, 255, 255, dimAlpha);
  const QRectF rect = strokeRect(size, strokeWidth);
  // Positions are fractions of a turn: 0.125 is 45 degrees and 0.625 is 225. The sweep starts and
  // ends on dim, so no seam shows where the turn closes.
  const QGradientStops stops{{0, dim}, {0.125, bright}, {0.375, dim}, {0.625, bright}, {0.875, dim}, {1.0, dim}};
  strokeOval(painter, rect, paint::sweepGradient(rect.center(), 0, 2 * std::numbers::pi, stops), strokeWidth);
}

}  // namespace zelk::ui

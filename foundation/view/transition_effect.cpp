/*
 * Draws a widget from a pixmap of itself at the opacity, scale and shift of the current frame.
 * setFrame stores the frame and asks for a repaint, and draw reads it when that repaint comes.
 */
#include "foundation/view/transition_effect.h"

#include "foundation/paint/painter_state.h"

#include <QPainter>

namespace zelk::view {

TransitionEffect::TransitionEffect(QObject* parent) : QGraphicsEffect(parent) {}

void TransitionEffect::setFrame(const TransitionFrame& frame) {
  if (frame == _frame) {
    return;
  }
  _frame = frame;
  update();
}

void TransitionEffect::draw(QPainter* painter) {
  if (_frame == TransitionFrame{}) {
    drawSource(painter);
    return;
  }
  if (_frame.opacity <= 0.0) {
    return;
  }
  QPoint offset;
  const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
  if (pixmap.isNull()) {
    return;
  }
  const QRectF bounds = boundingRectFor(sourceBoundingRect(Qt::LogicalCoordinates));
  paint::PainterSaver saver(*painter);
  // Multiplied rather than replaced, so opacity already set on the painter still counts.
  painter->setOpacity(painter->opacity() * _frame.opacity);
  painter->setRenderHint(QPainter::SmoothPixmapTransform, _frame.scale != 1.0);
  // Shifted before scaling, so the scale does not shrink the shift: 0.08 of a height of 500 is 40.
  painter->translate(_frame.offset.x() * bounds.width(), _frame.offset.y() * bounds.height());
  if (_frame.scale != 1.0) {
    const QPointF c = bounds.center();
    // Moves the centre to the origin and back again, so the centre stays put while the edges move.
    painter->translate(c);
    painter->scale(_frame.scale, _frame.scale);
    painter->translate(-c);
  }
  painter->drawPixmap(offset, pixmap);
}

}  // namespace zelk::view

/*
 * Renders the source widget into an image, multiplies it by a vertical gradient's alpha and draws
 * the result in its place.
 */
#include "app/screens/fade_mask_effect.h"

#include <QLinearGradient>
#include <QPainter>

namespace zelk::screens {

void FadeMaskEffect::setStops(const QGradientStops& stops) {
  if (stops != _stops) {
    _stops = stops;
    update();
  }
}

void FadeMaskEffect::draw(QPainter* painter) {
  QPoint offset;
  const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
  if (source.isNull()) {
    return;
  }
  QImage layer = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  {
    QPainter p(&layer);
    // Keeps the layer's own colours and scales them by the mask's alpha; the stops' colours play
    // no part.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    const QRectF bounds = sourceBoundingRect(Qt::DeviceCoordinates);
    QLinearGradient mask(QPointF(0, bounds.top() - offset.y()), QPointF(0, bounds.bottom() - offset.y()));
    mask.setStops(_stops);
    p.fillRect(layer.rect(), mask);
  }
  const QTransform world = painter->worldTransform();
  // The pixmap and its offset are already in device coordinates, so the transform must not apply
  // again.
  painter->setWorldTransform(QTransform());
  painter->drawImage(offset, layer);
  painter->setWorldTransform(world);
}

}  // namespace zelk::screens

/*
 * Multiplies a widget's rendered picture by a vertical gradient's alpha. setStops() schedules a
 * repaint only when the stops differ; draw() then takes the widget's picture from Qt, masks a copy
 * of it and paints the copy. fades() answers from the same stops without drawing.
 */
#include "app/screens/common/fade_mask_effect.h"

#include <QLinearGradient>
#include <QPainter>

namespace zelk::screens {

void FadeMaskEffect::setStops(const QGradientStops& stops) {
  if (stops != _stops) {
    _stops = stops;
    update();
  }
}

bool FadeMaskEffect::fades(double top, double bottom, double height) const {
  if (bottom <= top || height <= 0) {
    return false;
  }
  if (_stops.isEmpty()) {
    return false;
  }
  // Past the first and last stops the gradient pads with their colours.
  if (top < _stops.first().first * height && _stops.first().second.alpha() < 255) {
    return true;
  }
  if (bottom > _stops.last().first * height && _stops.last().second.alpha() < 255) {
    return true;
  }
  // The overlap is strict, so touching a fading segment does not count. With alpha 0 at 0, 255 at
  // 0.1 and 255 at 1, height 200, the fade covers 0 to 20: a top of 20 gives false, 10 gives true.
  for (qsizetype i = 0; i + 1 < _stops.size(); ++i) {
    const double from = _stops[i].first * height;
    const double to = _stops[i + 1].first * height;
    const bool opaque = _stops[i].second.alpha() == 255 && _stops[i + 1].second.alpha() == 255;
    if (!opaque && from < bottom && to > top) {
      return true;
    }
  }
  return false;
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
    // DestinationIn keeps the layer's own colours and scales them by the mask's alpha.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    const QRectF bounds = sourceBoundingRect(Qt::DeviceCoordinates);
    QLinearGradient mask(QPointF(0, bounds.top() - offset.y()), QPointF(0, bounds.bottom() - offset.y()));
    mask.setStops(_stops);
    p.fillRect(layer.rect(), mask);
  }
  // The offset is in device coordinates, so the world transform must not apply to it again.
  const QTransform world = painter->worldTransform();
  painter->setWorldTransform(QTransform());
  painter->drawImage(offset, layer);
  painter->setWorldTransform(world);
}

}  // namespace zelk::screens

/*
 * Decides whether a painter's output can be written directly as image pixels, and works out where
 * those pixels lie. The checks run from the engine to the image format and then the painter's
 * state, and the first that fails gives no target. Regions are then turned into device pixels and
 * cut to what the paint may touch.
 */
#include "foundation/paint/straight_target.h"

#include <QPaintEngine>

#include <cmath>

namespace zelk::paint {

std::optional<StraightTarget> StraightTarget::of(QPainter& painter, qreal ratio) {
  QPaintEngine* engine = painter.paintEngine();
  if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
      engine->paintDevice()->devType() != QInternal::Image) {
    return std::nullopt;
  }
  // The cast relies on the device type checked above.
  auto* image = static_cast<QImage*>(engine->paintDevice());
  if (image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32) {
    return std::nullopt;
  }
  if (painter.opacity() != 1.0 || painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
    return std::nullopt;
  }
  const QTransform t = painter.deviceTransform();
  if (t.type() > QTransform::TxScale || t.m11() != ratio || t.m22() != ratio || t.dx() != std::round(t.dx()) ||
      t.dy() != std::round(t.dy())) {
    return std::nullopt;
  }
  // The window's dirty part, or a render's region, which Qt sets as the clip of the painter it shares.
  QRegion allowed = engine->systemClip().isEmpty() ? QRegion(image->rect()) : engine->systemClip() & image->rect();
  if (painter.hasClipping()) {
    // The painter reports its clip in logical coordinates, while the allowed region is in device
    // pixels.
    allowed &= t.map(painter.clipRegion());
  }
  return StraightTarget(image, QPoint(static_cast<int>(t.dx()), static_cast<int>(t.dy())), ratio, std::move(allowed));
}

QRegion StraightTarget::covering(const QRegion& logical) const {
  QRegion device;
  if (_ratio == 1.0) {
    device = logical.translated(_origin);
  } else {
    // Rounds outwards: at ratio 1.5 a span from 1 to 2 becomes 1.5 to 3, and so covers pixels 1
    // and 2.
    for (const QRect& r : logical) {
      device += QRectF(QPointF(r.topLeft()) * _ratio, QSizeF(r.size()) * _ratio).toAlignedRect().translated(_origin);
    }
  }
  return device & _allowed;
}

}  // namespace zelk::paint

#include "app/screens/devices/frosted_backdrop.h"

#include "foundation/paint/backdrop_source.h"
#include "foundation/paint/cached_picture.h"
#include "foundation/paint/frame_buffer.h"
#include "foundation/paint/painter_state.h"
#include "foundation/paint/raster/coverage_blend.h"

#include <QPainterPath>
#include <QWidget>

#include <cmath>

namespace zelk::screens {

void FrostedBackdrop::paint(QPainter& painter, const QWidget* self, const QRectF& local, double radius, double sigma,
                            paint::FrameBuffer* buffer, const QImage* shape) {
  for (const QWidget* w = self ? self->parentWidget() : nullptr; w; w = w->parentWidget()) {
    const auto* source = dynamic_cast<const paint::BackdropSource*>(w);
    if (!source) {
      continue;
    }
    const QWidget* origin = source->sourceWidget() ? source->sourceWidget() : w;
    const QPointF at = QPointF(self->mapTo(origin, QPoint(0, 0))) + local.topLeft();
    const paint::DrawingFor drawing(paint::drawingFor(painter));
    QImage kept;
    QImage& blurred = buffer ? buffer->image() : kept;
    source->blurredBackdropInto(blurred, QRectF(at, local.size()), sigma, painter.device()->devicePixelRatioF());
    if (blurred.isNull()) {
      return;
    }
    if (shape && shape->size() == blurred.size() && blurred.format() == QImage::Format_ARGB32_Premultiplied) {
      paint::keepCoverage(blurred, *shape);
      paint::drawImageInRegion(painter, local.topLeft(), blurred, QRegion(local.toAlignedRect()));
      return;
    }
    paint::PainterSaver saver(painter);
    QPainterPath clip;
    clip.addRoundedRect(local, radius, radius);
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.drawImage(local.topLeft(), blurred);
    return;
  }
}

QImage FrostedBackdrop::shapeOf(const QRectF& local, double radius, qreal dpr) {
  // The blurred picture's pixels, drawn at local's top-left, land from its rounded device pixel.
  const QSize pixels(static_cast<int>(std::ceil(local.width() * dpr - 1e-9)),
                     static_cast<int>(std::ceil(local.height() * dpr - 1e-9)));
  QImage shape(pixels, QImage::Format_ARGB32_Premultiplied);
  shape.fill(Qt::transparent);
  QPainter p(&shape);
  p.translate(-QPointF((local.topLeft() * dpr).toPoint()));
  p.scale(dpr, dpr);
  QPainterPath clip;
  clip.addRoundedRect(local, radius, radius);
  p.setClipPath(clip);
  p.fillRect(local.adjusted(-1, -1, 1, 1), Qt::white);
  return shape;
}

}  // namespace zelk::screens

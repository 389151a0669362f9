#include "foundation/paint/backdrop_source.h"

#include "foundation/paint/layer.h"

#include <QWidget>

namespace zelk::paint {

void ImageBackdropSource::paintBackdrop(QPainter& painter, const QRectF& rect) const {
  const qreal dpr = _image.devicePixelRatio();
  const QRectF sourcePx(rect.x() * dpr, rect.y() * dpr, rect.width() * dpr, rect.height() * dpr);
  painter.drawImage(rect, _image, sourcePx);
}

QImage grabBackdrop(const BackdropSource& source, const QRectF& rect, qreal dpr) {
  Layer layer(rect, dpr);
  QPainter& p = layer.painter();
  p.setClipRect(rect);
  source.paintBackdrop(p, rect);
  return layer.image();
}

QRectF rectInSource(const BackdropSource& source, const QWidget& widget) {
  const QWidget* base = source.sourceWidget();
  if (!base) {
    base = widget.window();
  }
  const QPointF topLeft = base->mapFromGlobal(widget.mapToGlobal(QPointF(0, 0)));
  return {topLeft, QSizeF(widget.size())};
}

}  // namespace zelk::paint

/*
 * Renders what lies beneath a translucent surface into an image and blurs it. A blur request grabs
 * a padded area through paintBackdrop() into a Layer, blurs it in place, then cuts the margin off
 * again. Finished blurs belong to a single generation, and the cache is mutable, so these const
 * calls change it.
 */
#include "foundation/paint/backdrop_source.h"

#include "foundation/paint/raster/gaussian_blur.h"
#include "foundation/paint/layer.h"

#include <QWidget>

#include <cmath>

namespace zelk::paint {

QImage BackdropSource::blurredBackdrop(const QRectF& rect, double sigma, qreal dpr) const {
  const std::optional<quint64> generation = backdropGeneration();
  // The key holds no generation, so a new one must empty the whole cache, or old pixels would be
  // returned.
  if (!generation || generation != _blurredGeneration) {
    _blurred.clear();
    _blurredGeneration = generation;
  }
  const BlurKey key{rect.x(), rect.y(), rect.width(), rect.height(), sigma, dpr};
  if (generation) {
    if (auto cached = _blurred.find(key)) {
      return *cached;
    }
  }
  // The blur near the edge reads real pixels from a margin around the rectangle.
  const double margin = std::ceil(3 * std::max(0.0, sigma)) + 1;
  QImage grabbed = grabBackdrop(*this, rect.adjusted(-margin, -margin, margin, margin), dpr);
  gaussianBlurInPlace(grabbed, sigma, BlurEdge::Clamp);
  ++_blurRenders;
  // At sigma 4 and dpr 2 the margin is 13 logical pixels, so 26 device pixels are skipped.
  const int skip = static_cast<int>(std::lround(margin * dpr));
  QImage out = grabbed.copy(QRect(QPoint(skip, skip), QSize(static_cast<int>(std::ceil(rect.width() * dpr)),
                                                            static_cast<int>(std::ceil(rect.height() * dpr)))));
  out.setDevicePixelRatio(dpr);
  if (generation) {
    _blurred.insert(key, out);
  }
  return out;
}

void BackdropSource::blurredBackdropInto(QImage& into, const QRectF& rect, double sigma, qreal dpr) const {
  into = blurredBackdrop(rect, sigma, dpr);
}

void ImageBackdropSource::paintBackdrop(QPainter& painter, const QRectF& rect) const {
  const qreal dpr = _image.devicePixelRatio();
  // QPainter takes the source rectangle in image pixels: at ratio 2, x 10 reads from pixel 20.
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
  // Going through global coordinates spares the widget from having to be a descendant of base.
  const QPointF topLeft = base->mapFromGlobal(widget.mapToGlobal(QPointF(0, 0)));
  return {topLeft, QSizeF(widget.size())};
}

}  // namespace zelk::paint

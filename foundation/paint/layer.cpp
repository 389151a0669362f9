/*
 * Content is painted into a transparent premultiplied image and then blended onto a target painter
 * in one step, which is what makes group opacity and anti-aliased clipping possible. A layer opens
 * its painter on first use and keeps it through masking and composing; asking for the image ends
 * it, and a later painter() call opens a new one over the same pixels. The group and clip
 * functions size a layer with devicePixelRatioOf(), hand its painter to the callback and draw the
 * result back.
 */
#include "foundation/paint/layer.h"

#include <QPaintDevice>

#include <algorithm>
#include <cmath>

namespace zelk::paint {

Layer::Layer(const QRectF& bounds, qreal devicePixelRatio) : _bounds(bounds) {
  const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
  // Rounding up keeps a partly covered last pixel: 10.2 units at a ratio of 1.5 is 15.3, so 16
  // pixels. The minimum of 1 gives empty bounds a valid image to paint on.
  const int w = std::max(1, static_cast<int>(std::ceil(bounds.width() * dpr)));
  const int h = std::max(1, static_cast<int>(std::ceil(bounds.height() * dpr)));
  _image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
  _image.setDevicePixelRatio(dpr);
  _image.fill(Qt::transparent);
}

Layer::~Layer() = default;

QPainter& Layer::painter() {
  if (!_painter) {
    _painter = std::make_unique<QPainter>(&_image);
    _painter->setRenderHint(QPainter::Antialiasing);
    _painter->setRenderHint(QPainter::SmoothPixmapTransform);
    _painter->translate(-_bounds.topLeft());
  }
  return *_painter;
}

void Layer::keepInside(const QPainterPath& path) {
  QPainter& p = painter();
  p.save();
  QPainterPath outside;
  // Under the odd-even rule the path cuts a hole in this rectangle. The extra unit keeps the
  // rectangle's own soft edge off the layer's pixels.
  outside.addRect(_bounds.adjusted(-1, -1, 1, 1));
  outside.addPath(path);
  outside.setFillRule(Qt::OddEvenFill);
  // Destination-in with the shape alone would leave pixels outside the shape's
  // bounding box untouched, so clear the outside with destination-out instead.
  p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
  p.fillPath(outside, Qt::black);
  p.restore();
}

void Layer::eraseInside(const QPainterPath& path) {
  QPainter& p = painter();
  p.save();
  p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
  p.fillPath(path, Qt::black);
  p.restore();
}

void Layer::compose(const QImage& image, const QPointF& topLeft, QPainter::CompositionMode mode) {
  QPainter& p = painter();
  p.save();
  p.setCompositionMode(mode);
  p.drawImage(topLeft, image);
  p.restore();
}

QImage& Layer::image() {
  // The painter has to end before the pixels are read or changed directly.
  _painter.reset();
  return _image;
}

void Layer::drawOnto(QPainter& target, QPainter::CompositionMode mode, qreal opacity) {
  const QImage& img = image();
  target.save();
  target.setCompositionMode(mode);
  target.setOpacity(target.opacity() * opacity);
  target.drawImage(_bounds.topLeft(), img);
  target.restore();
}

qreal devicePixelRatioOf(const QPainter& painter) {
  const QPaintDevice* device = painter.device();
  const qreal base = device ? device->devicePixelRatioF() : 1.0;
  // A world transform that enlarges counts too, in quarter steps; shrinking ones
  // (a button's press bounce) do not, so cached layers keep one key while animating.
  const QTransform t = painter.worldTransform();
  const qreal scale = std::sqrt(std::abs(t.determinant()));
  // A scale of 1.6 gives 6.4 quarters, rounded up to 7, so 1.75. The small subtraction stops
  // rounding noise from pushing an exact quarter to the next step.
  const qreal zoom = scale > 1.0 ? std::ceil(scale * 4.0 - 1e-9) / 4.0 : 1.0;
  return std::max<qreal>(base * zoom, 0.1);
}

void paintWithGroupOpacity(QPainter& target, const QRectF& bounds, qreal opacity, const PaintFn& content) {
  if (opacity <= 0.0) {
    return;
  }
  if (opacity >= 1.0) {
    content(target);
    return;
  }
  Layer layer(bounds, devicePixelRatioOf(target));
  content(layer.painter());
  layer.drawOnto(target, QPainter::CompositionMode_SourceOver, opacity);
}

void paintClipped(QPainter& target, const QPainterPath& clip, const PaintFn& content) {
  const QRectF bounds = clip.boundingRect();
  if (bounds.isEmpty()) {
    return;
  }
  // The margin leaves room for partly covered pixels on the rim.
  Layer layer(bounds.adjusted(-1, -1, 1, 1), devicePixelRatioOf(target));
  content(layer.painter());
  layer.keepInside(clip);
  layer.drawOnto(target);
}

}  // namespace zelk::paint

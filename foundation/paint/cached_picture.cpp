#include "foundation/paint/cached_picture.h"

#include <QPaintDevice>

#include <cmath>

namespace zelk::paint {

void CachedPicture::draw(QPainter& target, const QRegion& region, const QSize& size, const QString& key,
                         const PaintFn& paint) {
  if (size.isEmpty()) {
    return;
  }
  const qreal dpr = target.device() ? target.device()->devicePixelRatioF() : 1.0;
  const QSize pixels(static_cast<int>(std::ceil(size.width() * dpr - 1e-9)),
                     static_cast<int>(std::ceil(size.height() * dpr - 1e-9)));
  if (_image.isNull() || _image.size() != pixels || _image.devicePixelRatio() != dpr || key != _key) {
    if (_image.size() != pixels) {
      _image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    }
    _image.setDevicePixelRatio(dpr);
    _image.fill(Qt::transparent);
    QPainter layer(&_image);
    paint(layer);
    layer.end();
    _key = key;
    ++_renders;
  }
  drawImageInRegion(target, QPointF(0, 0), _image, region);
}

void CachedPicture::clear() {
  _image = QImage();
  _key.clear();
}

void drawImageInRegion(QPainter& target, const QPointF& topLeft, const QImage& image, const QRegion& region) {
  if (region.rectCount() <= 1) {
    target.drawImage(topLeft, image);
    return;
  }
  target.save();
  for (const QRect& r : region) {
    target.setClipRect(r);
    target.drawImage(topLeft, image);
  }
  target.restore();
}

}  // namespace zelk::paint

#include "foundation/paint/rounded_mask.h"

#include "foundation/paint/raster/coverage_blend.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zelk::paint {

const QImage& RoundedMask::image(const QSizeF& size, double radius, qreal dpr) {
  const QSize pixels(static_cast<int>(std::ceil(size.width() * dpr - 1e-9)),
                     static_cast<int>(std::ceil(size.height() * dpr - 1e-9)));
  if (_mask.size() != pixels || _mask.devicePixelRatio() != dpr || _size != size || _radius != radius) {
    _mask = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    _mask.setDevicePixelRatio(dpr);
    _mask.fill(Qt::transparent);
    QPainter p(&_mask);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
    p.fillPath(shape, Qt::white);
    _size = size;
    _radius = radius;
    ++_renders;
  }
  return _mask;
}

void RoundedMask::cut(QImage& image, const QSizeF& size, double radius) {
  if (_premultiplied(image)) {
    keepCoverage(image, this->image(size, radius, image.devicePixelRatio()));
  }
}

void RoundedMask::tintAndCut(QImage& image, const QSizeF& size, double radius, const QColor& tint) {
  if (_premultiplied(image)) {
    tintAndKeepCoverage(image, qPremultiply(tint.rgba()), this->image(size, radius, image.devicePixelRatio()));
  }
}

bool RoundedMask::_premultiplied(QImage& image) {
  if (image.isNull()) {
    return false;
  }
  if (image.format() != QImage::Format_ARGB32_Premultiplied) {
    // An opaque or grey copy has no alpha to cut.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  return true;
}

}  // namespace zelk::paint

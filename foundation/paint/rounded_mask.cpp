/*
 * Cuts pictures to an antialiased rounded rectangle with a cached coverage picture. Both cuts
 * first bring the caller's picture to premultiplied ARGB32 in place, then fetch the mask at that
 * picture's own ratio, so the two share one pixel grid. A null picture is left alone and no mask
 * is drawn.
 */
#include "foundation/paint/rounded_mask.h"

#include "foundation/paint/raster/coverage_blend.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zelk::paint {

const QImage& RoundedMask::image(const QSizeF& size, double radius, qreal dpr) {
  return _mask.picture({size.width(), size.height(), radius}, devicePixelsOf(size, dpr), dpr, [&](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
    p.fillPath(shape, Qt::white);
  });
}

void RoundedMask::cut(QImage& image, const QSizeF& size, double radius) {
  if (_premultiplied(image)) {
    keepCoverage(image, this->image(size, radius, image.devicePixelRatio()));
  }
}

void RoundedMask::tintAndCut(QImage& image, const QSizeF& size, double radius, const QColor& tint) {
  if (_premultiplied(image)) {
    // The pixels are premultiplied, so the tint must be too: white at alpha 128 goes in as
    // 0x80808080.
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

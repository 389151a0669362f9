#include "foundation/paint/cached_picture.h"

#include <cmath>

namespace zelk::paint {

QSize devicePixelsOf(const QSizeF& size, qreal dpr) {
  return {static_cast<int>(std::ceil(size.width() * dpr - 1e-9)),
          static_cast<int>(std::ceil(size.height() * dpr - 1e-9))};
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

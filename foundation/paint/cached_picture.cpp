/*
 * Lays a ready image into a painter by one of two routes. Where the format, target and position
 * allow, its pixels are blended directly into the target's; otherwise QPainter draws it.
 */
#include "foundation/paint/cached_picture.h"

#include "foundation/paint/raster/coverage_blend.h"
#include "foundation/paint/straight_target.h"

#include <cmath>

namespace zelk::paint {

// The 1e-9 absorbs floating-point error: 100 * 1.1 gives slightly more than 110, which would round
// up to 111.
QSize devicePixelsOf(const QSizeF& size, qreal dpr) {
  return {static_cast<int>(std::ceil(size.width() * dpr - 1e-9)),
          static_cast<int>(std::ceil(size.height() * dpr - 1e-9))};
}

void drawImageInRegion(QPainter& target, const QPointF& topLeft, const QImage& image, const QRegion& region,
                       const LaidRuns* runs) {
  const bool premultiplied = image.format() == QImage::Format_ARGB32_Premultiplied;
  if (premultiplied || image.format() == QImage::Format_Alpha8) {
    const qreal dpr = image.devicePixelRatio();
    if (const auto straight = StraightTarget::of(target, dpr)) {
      const QPointF at = QPointF(straight->origin()) + topLeft * dpr;
      // With the origin at 0 and dpr 1.5, x 2 lands on pixel 3 and passes, while x 1 lands on 1.5
      // and goes to QPainter.
      if (at.x() == std::round(at.x()) && at.y() == std::round(at.y())) {
        const QPoint place = at.toPoint();
        for (const QRect& r : straight->covering(region) & QRect(place, image.size())) {
          if (premultiplied && runs && runs->fits(image.size())) {
            runs->blendOver(straight->image(), r.topLeft(), image, r.translated(-place));
          } else if (premultiplied) {
            blendSourceOver(straight->image(), r.topLeft(), image, r.translated(-place));
          } else {
            shadeByAlpha(straight->image(), r.topLeft(), image, r.translated(-place));
          }
        }
        return;
      }
    }
  }
  if (region.rectCount() <= 1) {
    target.drawImage(topLeft, image);
    return;
  }
  // Each setClipRect() replaces the clip before it, so the caller's own is saved and restored.
  target.save();
  for (const QRect& r : region) {
    target.setClipRect(r);
    target.drawImage(topLeft, image);
  }
  target.restore();
}

}  // namespace zelk::paint

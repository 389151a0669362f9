#include "foundation/paint/geometry.h"

#include <algorithm>
#include <cmath>

namespace zelk::paint {

double clampCornerRadius(const QSizeF& size, double radius) {
  const double half = std::max(0.0, std::min(size.width(), size.height()) / 2.0);
  if (!(radius > 0.0)) {
    return 0.0;
  }
  return std::min(radius, half);
}

QPainterPath roundedRectPath(const QRectF& rect, double radius) {
  QPainterPath path;
  const double r = clampCornerRadius(rect.size(), radius);
  if (r <= 0.0) {
    path.addRect(rect);
  } else {
    path.addRoundedRect(rect, r, r);
  }
  return path;
}

QPointF alignmentToPoint(const QRectF& rect, const QPointF& alignment) {
  return {rect.center().x() + alignment.x() * rect.width() / 2.0,
          rect.center().y() + alignment.y() * rect.height() / 2.0};
}

QPointF directionToAlignment(double radians) { return {std::cos(radians), std::sin(radians)}; }

}  // namespace zelk::paint

#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QRegion>

#include <span>

namespace zelk::paint {

// Radius limited to 0..half the shorter side, so corners never overlap.
[[nodiscard]] double clampCornerRadius(const QSizeF& size, double radius);

// A rounded rectangle with all four corners of the clamped radius.
[[nodiscard]] QPainterPath roundedRectPath(const QRectF& rect, double radius);

// The point of `rect` at an alignment: -1..1 across each axis, 0 the middle.
[[nodiscard]] QPointF alignmentToPoint(const QRectF& rect, const QPointF& alignment);

// The point on the circle inscribed in `rect`'s square at a direction (radians,
// clockwise on screen), as an alignment (cos, sin) of that square.
[[nodiscard]] QPointF directionToAlignment(double radians);

// The union of `rects`, in the very rectangles that adding them to a QRegion one at a time
// leaves, made in one pass: adding them one at a time costs a pass over the region for each.
[[nodiscard]] QRegion unitedRects(std::span<const QRect> rects);

}  // namespace zelk::paint

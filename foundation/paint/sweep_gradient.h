#pragma once

#include <QConicalGradient>
#include <QGradientStops>
#include <QPointF>

namespace zelk::paint {

// A sweep gradient around `center` from `startAngle` to `endAngle` (radians,
// clockwise on screen from the positive x axis), as a QConicalGradient, which
// runs counter-clockwise. A point's position is (theta - start) / (end - start)
// with theta in 0..2*pi; positions outside 0..1 take the end colours: the range
// is not wrapped.
[[nodiscard]] QConicalGradient sweepGradient(const QPointF& center, double startAngle, double endAngle,
                                             const QGradientStops& stops);

// The colour of `stops` at position `t`, clamped to the end colours.
[[nodiscard]] QColor colorAt(const QGradientStops& stops, double t);

}  // namespace zelk::paint

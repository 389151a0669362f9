#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <vector>

namespace zelk::paint {

// A box shadow: colour, offset, blur radius (converted to a sigma by
// sigmaFromBlurRadius) and spread, in logical pixels.
struct BoxShadow {
  QColor color;
  QPointF offset;
  double blurRadius = 0.0;
  double spread = 0.0;

  bool operator==(const BoxShadow&) const = default;
};

// Fills `path` with `brush` into an image blurred by `sigma` (logical pixels;
// the Gaussian of a mask blur). `origin` receives the image's logical top-left.
[[nodiscard]] QImage renderBlurredPath(const QPainterPath& path, const QBrush& brush, double sigma, qreal dpr,
                                       QPointF* origin);

// Paints `path` filled with `brush`, blurred by `sigma` (0: a sharp fill).
void paintBlurredPath(QPainter& painter, const QPainterPath& path, const QBrush& brush, double sigma);

// An outer shadow beneath a rounded rectangle: the box grown by the spread,
// moved by the offset and blurred. It is not cut away under the box.
void paintOuterShadow(QPainter& painter, const QRectF& box, double radius, const BoxShadow& shadow);
void paintOuterShadows(QPainter& painter, const QRectF& box, double radius, const std::vector<BoxShadow>& shadows);

// Inset shadows: the shaded area is the box minus the box moved by the offset and
// shrunk by the spread on every side (corner radius shrunk by the spread too),
// blurred, and kept inside the box. Painted in list order into one image of the
// box's size at `dpr`, origin at the box's top-left.
[[nodiscard]] QImage renderInsetShadows(const QSizeF& size, double radius, const std::vector<BoxShadow>& shadows,
                                        qreal dpr);

}  // namespace zelk::paint

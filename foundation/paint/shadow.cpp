/*
 * Draws blurred shapes and builds box shadows from them: a path is filled into a layer with spare
 * room round it, and that layer's image is then blurred. Outer shadows go straight to the caller's
 * painter, while inset ones gather in one image that is cut to the rounded box at the end.
 */
#include "foundation/paint/shadow.h"

#include "foundation/paint/raster/gaussian_blur.h"
#include "foundation/paint/geometry.h"
#include "foundation/paint/layer.h"

#include <algorithm>
#include <cmath>

namespace zelk::paint {

QImage renderBlurredPath(const QPainterPath& path, const QBrush& brush, double sigma, qreal dpr, QPointF* origin) {
  // A Gaussian has nearly faded at three sigmas, so this room keeps the blur from ending in a hard
  // edge: sigma 2 gives 6 + 1 = 7 pixels a side.
  const double margin = std::ceil(3.0 * std::max(0.0, sigma)) + 1.0;
  const QRectF bounds = path.boundingRect().adjusted(-margin, -margin, margin, margin);
  Layer layer(bounds, dpr);
  layer.painter().fillPath(path, brush);
  QImage& image = layer.image();
  gaussianBlurInPlace(image, sigma);
  if (origin) {
    *origin = bounds.topLeft();
  }
  return image;
}

void paintBlurredPath(QPainter& painter, const QPainterPath& path, const QBrush& brush, double sigma) {
  // Negated so that a NaN sigma gives a sharp fill too, as zero and negative ones do.
  if (!(sigma > 0.0)) {
    painter.fillPath(path, brush);
    return;
  }
  QPointF origin;
  const QImage image = renderBlurredPath(path, brush, sigma, devicePixelRatioOf(painter), &origin);
  painter.drawImage(origin, image);
}

void paintOuterShadow(QPainter& painter, const QRectF& box, double radius, const BoxShadow& shadow) {
  const QRectF grown =
      box.adjusted(-shadow.spread, -shadow.spread, shadow.spread, shadow.spread).translated(shadow.offset);
  // A negative spread can shrink the box to nothing.
  if (grown.isEmpty()) {
    return;
  }
  paintBlurredPath(painter, roundedRectPath(grown, radius + shadow.spread), shadow.color,
                   sigmaFromBlurRadius(shadow.blurRadius));
}

void paintOuterShadows(QPainter& painter, const QRectF& box, double radius, const std::vector<BoxShadow>& shadows) {
  for (const BoxShadow& shadow : shadows) {
    paintOuterShadow(painter, box, radius, shadow);
  }
}

QImage renderInsetShadows(const QSizeF& size, double radius, const std::vector<BoxShadow>& shadows, qreal dpr) {
  const QRectF box(QPointF(0, 0), size);
  Layer result(box, dpr);
  for (const BoxShadow& shadow : shadows) {
    const double sigma = sigmaFromBlurRadius(shadow.blurRadius);
    const double margin = std::ceil(3.0 * sigma) + 2.0;
    QPainterPath frame;
    // The frame's outer edge blurs as well, so it is kept far enough out that its fading does not
    // lighten the shade inside the box.
    frame.addRect(box.adjusted(-margin - std::abs(shadow.offset.x()), -margin - std::abs(shadow.offset.y()),
                               margin + std::abs(shadow.offset.x()), margin + std::abs(shadow.offset.y())));
    const QRectF hole =
        box.adjusted(shadow.spread, shadow.spread, -shadow.spread, -shadow.spread).translated(shadow.offset);
    // A 100 by 40 box with offset (0, 2) and spread 1 has its hole at x 1 to 99 and y 3 to 41: 3
    // pixels of shade at the top, none at the bottom. Without a hole the whole box is shaded.
    if (hole.width() > 0 && hole.height() > 0) {
      frame.addPath(roundedRectPath(hole, std::max(0.0, radius - shadow.spread)));
    }
    frame.setFillRule(Qt::OddEvenFill);
    QPainter& p = result.painter();
    if (sigma > 0.0) {
      QPointF origin;
      const QImage blurred = renderBlurredPath(frame, shadow.color, sigma, dpr, &origin);
      p.drawImage(origin, blurred);
    } else {
      p.fillPath(frame, shadow.color);
    }
  }
  result.keepInside(roundedRectPath(box, radius));
  return result.image();
}

}  // namespace zelk::paint

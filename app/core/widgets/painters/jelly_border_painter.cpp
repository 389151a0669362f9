/*
 * Paints the jelly surface: a dark rounded fill, a gradient stroke along its outline and a stack
 * of inner shadows. The shadows are the costly part, so they are rendered once into an image, cut
 * to the outline and cached by size, radius, pixel ratio and shadow values. The stroke and shadow
 * painters both draw the shape at a fixed margin from their origin, and paintJellySurface shifts
 * the painter back by that margin to land on the caller's rectangle.
 */
#include "app/core/widgets/painters/jelly_border_painter.h"

#include "foundation/paint/raster/gaussian_blur.h"
#include "foundation/paint/geometry.h"
#include "foundation/paint/picture_cache.h"
#include "foundation/paint/layer.h"
#include "foundation/paint/painter_state.h"

#include <algorithm>
#include <cmath>

namespace zelk::ui {
namespace {

// Everything that changes the rendered pixels has to be in this key, or a stale image would be
// returned. The margin is left out because it only moves the finished image.
struct InnerShadowKey {
  double width;
  double height;
  double radius;
  qreal dpr;
  // Colour, offset, blur and spread of each shadow.
  QList<double> shadows;
  bool operator==(const InnerShadowKey&) const = default;
};
size_t qHash(const InnerShadowKey& k, size_t seed = 0) {
  return qHashMulti(seed, k.width, k.height, k.radius, k.dpr, k.shadows);
}

paint::PictureCache<InnerShadowKey>& shadowCache() {
  static paint::PictureCache<InnerShadowKey> cache(32, 64LL * 1024 * 1024);
  return cache;
}

// Scales lengths but not colours: at 0.5 the first blur of 142.12 becomes 71.06. List order is
// paint order, so later shadows lie over earlier ones. Each call returns a new list, and
// shouldRepaint compares list pointers, so hold on to a list to avoid needless repaints; the image
// cache compares values and still matches.
JellyShadowList makeSet(double sf, const QRgb (&colours)[6]) {
  const auto s = [sf](double v) { return v * sf; };
  return std::make_shared<const std::vector<JellyInnerShadow>>(std::vector<JellyInnerShadow>{
      {QColor::fromRgba(colours[0]), {0, 0}, s(142.12), 0},
      {QColor::fromRgba(colours[1]), {s(19.38), s(19.38)}, s(3.23), s(-22.61)},
      {QColor::fromRgba(colours[2]), {s(12.92), s(12.92)}, s(6.46), s(-12.92)},
      {QColor::fromRgba(colours[3]), {s(-19.38), s(-19.18)}, s(2.23), s(-22.61)},
      {QColor::fromRgba(colours[4]), {s(-12.92), s(-12.92)}, s(6.46), s(-12.92)},
      {QColor::fromRgba(colours[5]), {0, 0}, 0, s(6.46)},
  });
}

}  // namespace

QPainterPath buildJellyPath(const QSizeF& size, double radius) {
  return paint::roundedRectPath(QRectF(QPointF(0, 0), size), radius);
}

JellyShadowList JellyDesign::standardShadows(double sf) {
  static const QRgb colours[6] = {0x80000000, 0x80FFFFFF, 0xFFB3B3B3, 0x80FFFFFF, 0xFFB3B3B3, 0x05999999};
  return makeSet(sf, colours);
}

// The same geometry as the standard set with weaker alphas, for example 0x1A (26) in place of 0x80
// (128) for the first shadow.
JellyShadowList JellyDesign::lightShadows(double sf) {
  static const QRgb colours[6] = {0x1A000000, 0x1AFFFFFF, 0x33B3B3B3, 0x1AFFFFFF, 0x33B3B3B3, 0x01999999};
  return makeSet(sf, colours);
}

// The gradient runs from top to bottom in white: alpha 38 at the top edge, down to 13 a tenth of
// the way, then up to 26 at the bottom.
JellyGradientBorderPainter::JellyGradientBorderPainter(double width, double height, double radius, double strokeWidth)
    : width(width),
      height(height),
      radius(radius),
      strokeWidth(strokeWidth),
      gradient{
          {0, -1},
          {0, 1},
          {{0, QColor::fromRgba(0x26FFFFFF)}, {0.1, QColor::fromRgba(0x0DFFFFFF)}, {1, QColor::fromRgba(0x1AFFFFFF)}}} {
}

// The gradient needs no comparison because the constructor gives every painter the same one.
bool JellyGradientBorderPainter::shouldRepaint(const JellyGradientBorderPainter& old) const {
  return old.width != width || old.height != height || old.radius != radius || old.strokeWidth != strokeWidth;
}

// Size comes from the members, not from the canvas argument. The path is not inset, so half of the
// stroke falls outside the shape.
void JellyGradientBorderPainter::paint(QPainter& painter, const QSizeF&) const {
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(margin, margin);
  const QRectF rect(0, 0, width, height);
  painter.setPen(QPen(QBrush(gradient.createOver(rect)), strokeWidth));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(buildJellyPath(rect.size(), radius));
}

JellyInnerShadowPainter::JellyInnerShadowPainter(double width, double height, double radius, JellyShadowList shadows)
    : width(width), height(height), radius(radius), shadows(std::move(shadows)) {}

// Compares the list pointers, not the shadows in them: two equal lists built separately count as a
// change.
bool JellyInnerShadowPainter::shouldRepaint(const JellyInnerShadowPainter& old) const {
  return old.width != width || old.height != height || old.radius != radius || old.shadows != shadows;
}

// Draws the shadow as a large filled frame with a hole the shape of the outline; blurring the
// frame makes its colour bleed in over the hole's edge. The frame also covers the area outside the
// shape, which render cuts away afterwards.
void JellyInnerShadowPainter::_drawInnerShadow(QPainter& painter, double width, double height, double radius,
                                               const JellyInnerShadow& shadow) {
  const double c = shadow.spread;
  QPainterPath frame;
  frame.addRect(QRectF(QPointF(-500, -500), QPointF(width + 500, height + 500)));
  // A spread of 6 turns a 100 by 60 shape with radius 20 into an 88 by 48 hole with radius 14,
  // moved in by 6 plus the offset. When the spread leaves no hole, the frame stays solid and
  // covers the whole shape.
  if (width - 2 * c > 0 && height - 2 * c > 0) {
    frame.addPath(buildJellyPath(QSizeF(width - 2 * c, height - 2 * c), std::max(0.0, radius - c))
                      .translated(shadow.offset.x() + c, shadow.offset.y() + c));
  }
  // With the odd-even rule the hole, enclosed by both rectangle and outline, counts as outside and
  // stays unpainted.
  frame.setFillRule(Qt::OddEvenFill);
  // Written as a negation so that a NaN blur also takes the sharp path.
  if (!(shadow.blur > 0)) {
    painter.fillPath(frame, shadow.color);
    return;
  }
  // Only what lands inside the outline is kept, so render the frame over the
  // shape plus the blur's reach; beyond it the frame is solid, which the clamped
  // edge reproduces.
  const double reach = std::ceil(3 * shadow.blur) + 2;
  // A blur of 6 gives a reach of 20, so a shape 100 wide is rendered 140 wide, with its origin 20
  // units in from the layer's corner.
  const QRectF bounds(-reach, -reach, width + 2 * reach, height + 2 * reach);
  paint::Layer layer(bounds, paint::devicePixelRatioOf(painter));
  layer.painter().fillPath(frame, shadow.color);
  QImage& image = layer.image();
  paint::gaussianBlurInPlace(image, shadow.blur, paint::BlurEdge::Clamp);
  painter.drawImage(bounds.topLeft(), image);
}

QImage JellyInnerShadowPainter::render(qreal dpr) const {
  InnerShadowKey key{width, height, radius, dpr, {}};
  if (shadows) {
    for (const JellyInnerShadow& s : *shadows) {
      // Five numbers per shadow in a fixed order keep differing lists apart. A 32-bit colour fits
      // in a double exactly, so no two colours merge.
      key.shadows << static_cast<double>(s.color.rgba()) << s.offset.x() << s.offset.y() << s.blur << s.spread;
    }
  }
  if (auto cached = shadowCache().find(key)) {
    return *cached;
  }
  paint::Layer layer(QRectF(0, 0, width, height), dpr);
  if (shadows) {
    for (const JellyInnerShadow& s : *shadows) {
      _drawInnerShadow(layer.painter(), width, height, radius, s);
    }
  }
  // Cut once, after all shadows are drawn, since every frame spills past the outline.
  layer.keepInside(buildJellyPath(QSizeF(width, height), radius));
  QImage image = layer.image();
  shadowCache().insert(key, image);
  return image;
}

void JellyInnerShadowPainter::paint(QPainter& painter, const QSizeF&) const {
  const paint::DrawingFor drawing(paint::drawingFor(painter));
  painter.drawImage(QPointF(margin, margin), render(paint::devicePixelRatioOf(painter)));
}

void paintJellySurface(QPainter& painter, const QRectF& shape, double radius, double sf,
                       const JellyShadowList& shadows) {
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(buildJellyPath(shape.size(), radius).translated(shape.topLeft()),
                   QColor::fromRgba(JellyDesign::kFill));
  // Cancels the margin that both painters add: a shape at (40, 60) moves the origin to (15, 35),
  // and adding 25 lands on (40, 60) again.
  const QPointF canvasOrigin = shape.topLeft() - QPointF(JellyDesign::kMargin, JellyDesign::kMargin);
  const QSizeF canvas = shape.size() + QSizeF(2 * JellyDesign::kMargin, 2 * JellyDesign::kMargin);
  painter.translate(canvasOrigin);
  // The scale factor is applied to the stroke width only; shape, radius and shadows must arrive
  // already scaled.
  JellyGradientBorderPainter(shape.width(), shape.height(), radius, JellyDesign::kStrokeWidth * sf)
      .paint(painter, canvas);
  // Declared after the fill and stroke so that only the shadows are faded. It lasts to the end of
  // the function and is undone before the saver restores the painter.
  paint::ScopedOpacity fade(painter, JellyDesign::kShadowOpacity);
  JellyInnerShadowPainter(shape.width(), shape.height(), radius, shadows).paint(painter, canvas);
}

}  // namespace zelk::ui

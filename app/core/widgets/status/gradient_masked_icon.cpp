/*
 * Recolours an icon with a vertical fade: the icon is drawn on a layer of its own, a gradient
 * replaces its colours there, and the result goes onto the target. A missing icon callback or an
 * empty size paints nothing.
 */
#include "app/core/widgets/status/gradient_masked_icon.h"

#include "foundation/paint/geometry.h"
#include "foundation/paint/layer.h"
#include "foundation/paint/painter_state.h"

#include <cmath>

namespace zelk::ui {
namespace {

using D = GradientMaskedIconDesign;

// Qt mixes gradient colours premultiplied; enough stops mixed unpremultiplied keep the grey of
// the fade instead of a whiter one.
constexpr int kStops = 24;

}  // namespace

QLinearGradient GradientMaskedIconPainter::gradient(const QRectF& box) {
  // For a box 100 high the gradient runs from -151.5 to 100, so the box's top edge is at 151.5 /
  // 251.5 = 0.602 of it, where alpha is about 101.
  QLinearGradient g(paint::alignmentToPoint(box, {0, D::kStartAlignment}), paint::alignmentToPoint(box, {0, 1}));
  for (int i = 0; i <= kStops; ++i) {
    const double t = static_cast<double>(i) / kStops;
    auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    g.setColorAt(t, QColor(mix(qRed(D::kTop), qRed(D::kBottom)), mix(qGreen(D::kTop), qGreen(D::kBottom)),
                           mix(qBlue(D::kTop), qBlue(D::kBottom)), mix(qAlpha(D::kTop), qAlpha(D::kBottom))));
  }
  g.setSpread(QGradient::PadSpread);
  return g;
}

void GradientMaskedIconPainter::paint(QPainter& painter, const QSizeF& size,
                                      const GradientMaskedIconDesign::IconPaint& icon) {
  if (!icon || size.isEmpty()) {
    return;
  }
  const QRectF box(QPointF(0, 0), size);
  paint::Layer layer(box, paint::devicePixelRatioOf(painter));
  icon(layer.painter(), box);
  QPainter& p = layer.painter();
  // SourceIn scales the gradient by the alpha already on the layer, so the icon has to be drawn
  // first.
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(box, gradient(box));
  layer.drawOnto(painter);
}

}  // namespace zelk::ui

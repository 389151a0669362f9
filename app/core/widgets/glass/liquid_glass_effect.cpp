/*
 * Paints a glass surface from a blurred backdrop, a highlight, inner shadows, two bright corner
 * arcs and a gradient stroke, and wraps it in a widget of fixed size. The widget fetches a
 * backdrop that is already blurred and calls paintOverBlurred; LiquidGlassPainter::paint is the
 * other way in and blurs the backdrop itself first. Arcs and inner shadows are costly, so they are
 * rendered once per set of inputs and kept in a shared cache. Config lengths are multiplied by the
 * scale factor before drawing, while angles, pass counts and opacities are used as they are.
 */
#include "app/core/widgets/glass/liquid_glass_effect.h"

#include "app/core/utils/responsive_scale.h"
#include "app/core/utils/scale_watcher.h"
#include "foundation/paint/raster/gaussian_blur.h"
#include "foundation/paint/geometry.h"
#include "foundation/paint/picture_cache.h"
#include "foundation/paint/layer.h"
#include "foundation/paint/painter_state.h"

#include <QEvent>
#include <QLinearGradient>
#include <QRadialGradient>
#include <QStackedLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelk::ui {
namespace {

// An arcs layer or a rim, and everything it is drawn from.
struct LayerKey {
  enum class Kind { Arcs, Rim } kind;
  // Compared by position, so each kind must always list its inputs in the same order. The kind
  // keeps an arcs list from matching a rim list.
  QList<double> values;
  bool operator==(const LayerKey&) const = default;
};
size_t qHash(const LayerKey& k, size_t seed = 0) { return qHashMulti(seed, static_cast<int>(k.kind), k.values); }

// Rendered arcs and rims.
paint::PictureCache<LayerKey>& layerCache() {
  static paint::PictureCache<LayerKey> cache(64, 64LL * 1024 * 1024);
  return cache;
}

}  // namespace

std::vector<paint::BoxShadow> LiquidGlassDesign::innerShadows(double sf) {
  // Only lengths scale, colours do not: at a factor of 2 the first offset of 19.38 becomes 38.76.
  // The first four entries form two pairs with opposite offsets, which light two facing corners
  // alike.
  const auto s = [sf](double v) { return v * sf; };
  return {
      {QColor::fromRgba(0x80FFFFFF), QPointF(s(19.38), s(19.38)), s(3.23), s(-22.61)},
      {QColor::fromRgba(0xFFB3B3B3), QPointF(s(12.92), s(12.92)), s(6.46), s(-12.92)},
      {QColor::fromRgba(0x80FFFFFF), QPointF(s(-19.38), s(-19.38)), s(3.23), s(-22.61)},
      {QColor::fromRgba(0xFFB3B3B3), QPointF(s(-12.92), s(-12.92)), s(6.46), s(-12.92)},
      {QColor::fromRgba(0x05999999), QPointF(0, s(2)), 0, s(6.46)},
  };
}

CombinedArcsPainter::CombinedArcsPainter(double cornerRadius, double firstWidth, double firstStart, double firstSweep,
                                         int firstPasses, double secondWidth, double secondStart, double secondSweep,
                                         int secondPasses, QColor color, double endTaper)
    : _cornerRadius(cornerRadius),
      _firstWidth(firstWidth),
      _firstStart(firstStart),
      _firstSweep(firstSweep),
      _firstPasses(firstPasses),
      _secondWidth(secondWidth),
      _secondStart(secondStart),
      _secondSweep(secondSweep),
      _secondPasses(secondPasses),
      _color(color),
      _endTaper(endTaper) {}

bool CombinedArcsPainter::shouldRepaint(const CombinedArcsPainter& old) const {
  return old._cornerRadius != _cornerRadius || old._firstWidth != _firstWidth || old._secondWidth != _secondWidth ||
         old._endTaper != _endTaper;
}

// Approximates a curved stroke of changing width by a row of four-sided pieces. The outer edge
// stays on the radius and the thickness grows inwards. Angles are in degrees and, as y points
// down, run clockwise.
std::vector<ArcSegment> CombinedArcsPainter::_arcSegments(double cx, double cy, double width, double start,
                                                          double sweep, double radius, double endTaper) {
  constexpr int n = LiquidGlassDesign::kArcSegments;
  constexpr double toRad = std::numbers::pi / 180.0;
  std::vector<ArcSegment> segments;
  segments.reserve(n);
  for (int i = 0; i < n; ++i) {
    // The profile runs over n - 1 steps so both ends reach 0; the angles over n.
    const double f = static_cast<double>(i) / (n - 1);
    // Rises from 0 at the start to 1 in the middle and falls back to 0 at the end.
    double p = std::sin(std::numbers::pi * f);
    // Thins only the second half, and a taper of 1 changes nothing. With a taper of 2, the point
    // at f = 0.75 drops from about 0.71 to 0.35, because the factor there is 1 - 2 * 0.25 = 0.5.
    if (endTaper != 1.0 && f > 0.5) {
      p *= std::pow(std::max(0.0, 1.0 - 2.0 * (f - 0.5)), endTaper - 1.0);
    }
    // A taper below 1 raises 0 to a negative power at the last piece, which gives infinity; that
    // piece is set to 0 instead.
    p = std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
    // The ends keep at least 5 percent of the width, so a width of 10 never gets thinner than 0.5.
    const double t = std::max(p, 0.05) * width;
    // Stops at the centre when the stroke is wider than the radius; a negative inner radius would
    // turn the piece inside out.
    const double ri = std::max(0.0, radius - t);
    const double a0 = (start + (static_cast<double>(i) / n) * sweep) * toRad;
    // The same expression as the next piece's a0, so neighbours share an edge and leave no gap.
    const double a1 = (start + (static_cast<double>(i + 1) / n) * sweep) * toRad;
    QPolygonF quad;
    quad << QPointF(cx + radius * std::cos(a0), cy + radius * std::sin(a0))
         << QPointF(cx + radius * std::cos(a1), cy + radius * std::sin(a1))
         << QPointF(cx + ri * std::cos(a1), cy + ri * std::sin(a1))
         << QPointF(cx + ri * std::cos(a0), cy + ri * std::sin(a0));
    // Opacity follows the thickness but does not reach zero: it runs from 0.3 at the ends to 1.0
    // at the thickest point.
    segments.push_back({quad, p, t, 0.3 + 0.7 * p});
  }
  return segments;
}

void CombinedArcsPainter::_drawArc(QPainter& painter, double cx, double cy, double width, double start, double sweep,
                                   double radius, double endTaper) const {
  for (const ArcSegment& segment : _arcSegments(cx, cy, width, start, sweep, radius, endTaper)) {
    QColor c = _color;
    c.setAlphaF(static_cast<float>(_color.alphaF() * segment.alphaFactor));
    QPainterPath path;
    path.addPolygon(segment.quad);
    path.closeSubpath();
    painter.fillPath(path, c);
  }
}

void CombinedArcsPainter::paint(QPainter& painter, const QSizeF& size) const {
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  // Limits the radius to half the shorter side, so both arc centres, r in from the top-left and
  // bottom-right corners, stay inside the surface.
  const double r = std::max(0.0, std::min({_cornerRadius, size.width() / 2, size.height() / 2}));
  // Every pass blends over the one before and makes the arc denser: two passes at an opacity of
  // 0.3 give 1 - 0.7 * 0.7 = 0.51.
  for (int pass = 0; pass < _firstPasses; ++pass) {
    _drawArc(painter, r, r, _firstWidth, _firstStart, _firstSweep, r, 1.0);
  }
  for (int pass = 0; pass < _secondPasses; ++pass) {
    _drawArc(painter, size.width() - r, size.height() - r, _secondWidth, _secondStart, _secondSweep, r, _endTaper);
  }
}

QImage LiquidGlassPainter::arcsLayer(const LiquidGlassConfig& c, double sf, qreal dpr) {
  const QSizeF size(c.width * sf, c.height * sf);
  const double sigma = c.arcBlurSigma * sf;
  // Must hold every input the arcs depend on, already scaled where it is a length. A config value
  // that changes the arcs but is left out here would bring back an outdated picture.
  const LayerKey key{LayerKey::Kind::Arcs,
                     {size.width(), size.height(), c.borderRadius * sf, c.topLeftArcWidth * sf, c.topLeftArcStart,
                      c.topLeftArcSweep, static_cast<double>(c.arcPasses), c.bottomRightArcWidth * sf,
                      c.bottomRightArcStart, c.bottomRightArcSweep, c.arcEndTaper, sigma, dpr}};
  if (auto cached = layerCache().find(key)) {
    return *cached;
  }
  const CombinedArcsPainter arcs(c.borderRadius * sf, c.topLeftArcWidth * sf, c.topLeftArcStart, c.topLeftArcSweep,
                                 c.arcPasses, c.bottomRightArcWidth * sf, c.bottomRightArcStart, c.bottomRightArcSweep,
                                 c.arcPasses, Qt::white, c.arcEndTaper);
  // Room for the blur to spread past the surface's edge.
  const double margin = std::ceil(3 * sigma) + 1;
  paint::Layer layer(QRectF(QPointF(-margin, -margin), size + QSizeF(2 * margin, 2 * margin)), dpr);
  arcs.paint(layer.painter(), size);
  QImage image = layer.image();
  paint::gaussianBlurInPlace(image, sigma);
  // Has to be set before the insert, because the drawing code also reads it from cached copies. A
  // missing text would parse as 0 and shift the arcs right and down by the margin.
  image.setText(QStringLiteral("margin"), QString::number(margin));
  layerCache().insert(key, image);
  return image;
}

QImage LiquidGlassPainter::innerShadowLayer(const QSizeF& size, double radius, double sf, qreal dpr) {
  // The scale factor is listed beside the size because the shadow offsets depend on it separately:
  // equal sizes can come from different factors.
  const LayerKey key{LayerKey::Kind::Rim, {size.width(), size.height(), radius, sf, dpr}};
  if (auto cached = layerCache().find(key)) {
    return *cached;
  }
  QImage image = paint::renderInsetShadows(size, radius, LiquidGlassDesign::innerShadows(sf), dpr);
  layerCache().insert(key, image);
  return image;
}

void LiquidGlassPainter::clearCaches() { layerCache().clear(); }

void LiquidGlassPainter::paint(QPainter& painter, const LiquidGlassConfig& c, double sf, const QImage* backdrop) {
  // Without a backdrop the highlight, shadows, arcs and stroke are still drawn.
  if (!backdrop || backdrop->isNull()) {
    paintOverBlurred(painter, c, sf, nullptr);
    return;
  }
  // The backdrop comes with a margin around the surface, so the blur near the
  // edge reads real pixels; its offset is kept in the image's text.
  const double margin = backdrop->text(QStringLiteral("margin")).toDouble();
  const QImage blurred = paint::gaussianBlur(*backdrop, c.blurSigma, paint::BlurEdge::Clamp);
  paintOverBlurred(painter, c, sf, &blurred, QPointF(-margin, -margin));
}

void LiquidGlassPainter::paintOverBlurred(QPainter& painter, const LiquidGlassConfig& c, double sf,
                                          const QImage* blurredBackdrop, QPointF backdropTopLeft) {
  const QRectF rect(0, 0, c.width * sf, c.height * sf);
  if (rect.isEmpty()) {
    return;
  }
  const paint::DrawingFor drawing(paint::drawingFor(painter));
  const double r = c.borderRadius * sf;
  const qreal dpr = paint::devicePixelRatioOf(painter);
  auto drawArcs = [&](QPainter& p) {
    const QImage arcs = arcsLayer(c, sf, dpr);
    const double margin = arcs.text(QStringLiteral("margin")).toDouble();
    p.drawImage(QPointF(-margin, -margin), arcs);
  };

  // 1. The clipped, faded group.
  {
    // The parts are collected in a layer of their own so that the opacity applies once to the
    // finished group. Fading each part separately would let the lower ones show through the upper
    // ones.
    paint::Layer group(rect, dpr);
    QPainter& p = group.painter();
    if (blurredBackdrop && !blurredBackdrop->isNull()) {
      p.drawImage(backdropTopLeft, *blurredBackdrop);
    }
    QRadialGradient highlight(paint::alignmentToPoint(rect, LiquidGlassDesign::kHighlightCenter),
                              LiquidGlassDesign::kHighlightRadius * std::min(rect.width(), rect.height()));
    highlight.setColorAt(0, QColor::fromRgba(LiquidGlassDesign::kHighlightFrom));
    highlight.setColorAt(1, QColor::fromRgba(LiquidGlassDesign::kHighlightTo));
    p.fillRect(rect, highlight);
    if (c.showInnerShadows) {
      // Rendered with square corners, since the whole group is cut to the rounded outline below.
      p.drawImage(QPointF(0, 0), innerShadowLayer(rect.size(), 0.0, sf, dpr));
    }
    if (c.showArcs && !c.arcsOnTop) {
      drawArcs(p);
    }
    // Clips after everything is drawn, so all parts share one smooth edge, and before drawOnto,
    // which puts the group on the target.
    group.keepInside(paint::roundedRectPath(rect, r));
    group.drawOnto(painter, QPainter::CompositionMode_SourceOver, c.opacity);
  }

  // 2. Arcs above the glass, unclipped and not faded.
  if (c.showArcs && c.arcsOnTop) {
    drawArcs(painter);
  }

  // 3. The gradient stroke, its outer edge on the clip's corner curve.
  {
    paint::ScopedOpacity fade(painter, c.borderOpacity);
    paint::PainterSaver saver(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = LiquidGlassDesign::kStrokeWidth * sf;
    const QRectF strokeRect = rect.adjusted(s / 2, s / 2, -s / 2, -s / 2);
    QLinearGradient gradient(QPointF(strokeRect.center().x(), strokeRect.top()),
                             QPointF(strokeRect.center().x(), strokeRect.bottom()));
    // From top to bottom the white goes from about 20 percent opacity down to 5 percent within the
    // first tenth, then slowly back up to 10 percent, so the top edge looks lit.
    gradient.setColorAt(0, QColor::fromRgba(0x33FFFFFF));
    gradient.setColorAt(0.1, QColor::fromRgba(0x0DFFFFFF));
    gradient.setColorAt(1, QColor::fromRgba(0x1AFFFFFF));
    painter.setPen(QPen(QBrush(gradient), s));
    painter.setBrush(Qt::NoBrush);
    // The radius shrinks by half the stroke, like the rectangle, so that the outer edge follows
    // the clip. It stops at 0 for corners tighter than that.
    painter.drawPath(paint::roundedRectPath(strokeRect, std::max(0.0, r - s / 2)));
  }
}

LiquidGlassEffect::LiquidGlassEffect(LiquidGlassConfig config, QWidget* child, QWidget* parent)
    : QWidget(parent), _config(config), _child(child) {
  auto* layout = new QStackedLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (_child) {
    layout->addWidget(_child);
  }
  new ScaleWatcher(this, [this] { _applySize(); });
  // Also stores the scale factor that paintEvent reads, so it has to run before the first paint.
  _applySize();
}

void LiquidGlassEffect::setConfig(const LiquidGlassConfig& config) {
  if (config == _config) {
    return;
  }
  _config = config;
  _applySize();
  // A new opacity or blur can leave the size unchanged, and setting the same fixed size would not
  // cause a repaint.
  update();
}

void LiquidGlassEffect::setBackdropSource(const paint::BackdropSource* source) {
  // Used again at each paint, so the source must stay alive until another one, or null, is set
  // here.
  _backdrop = source;
  update();
}

double LiquidGlassEffect::_scaleFactor() const { return ResponsiveScale::of(this).scaleFactor(); }

void LiquidGlassEffect::_applySize() {
  const double sf = _scaleFactor();
  // Painting uses this stored factor rather than asking again, so the drawing matches the size set
  // here even if the scale has moved on.
  _lastScaleFactor = sf;
  setFixedSize(static_cast<int>(std::round(_config.width * sf)), static_cast<int>(std::round(_config.height * sf)));
}

void LiquidGlassEffect::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const double sf = _lastScaleFactor;
  // Surfaces over the same source at the same sigma share its blurred copy.
  QImage blurred;
  if (_backdrop) {
    const paint::DrawingFor drawing(this);
    blurred =
        _backdrop->blurredBackdrop(paint::rectInSource(*_backdrop, *this), _config.blurSigma, devicePixelRatioF());
  }
  // No offset is passed, because the copy was requested for the widget's own rectangle and has no
  // margin to make up for.
  LiquidGlassPainter::paintOverBlurred(painter, _config, sf, _backdrop ? &blurred : nullptr);
}

}  // namespace zelk::ui

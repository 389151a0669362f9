/*
 * Draws a navigation icon part way between a dim outline and a solid drawing, with a blurred glow
 * at the leading ends of the strokes. Path data is parsed and measured on first use and kept in an
 * unlocked static map, so lookups must not overlap between threads. Painting has two passes: the
 * first works in view-box units, drawing strokes and fills and collecting the tip outlines; the
 * second maps those outlines to painter units, blurs them in a separate image and lays it on top.
 */
#include "app/core/widgets/navigation/draw_glow_painter.h"

#include "foundation/paint/raster/gaussian_blur.h"
#include "foundation/paint/layer.h"
#include "foundation/paint/painter_state.h"
#include "foundation/paint/svg_path_parser.h"

#include <QLoggingCategory>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <map>

namespace zelk::ui {
namespace {

Q_LOGGING_CATEGORY(lcDrawGlow, "zelk.ui.draw_glow")

QPen roundPen(const QColor& color, double width) {
  QPen pen(color, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
  return color;
}

}  // namespace

std::shared_ptr<const ParsedNavIcon> ParsedNavIcon::of(const QString& iconAsset) {
  static std::map<QString, std::shared_ptr<const ParsedNavIcon>> parsed;
  if (const auto it = parsed.find(iconAsset); it != parsed.end()) {
    return it->second;
  }
  // An unknown asset returns before anything is stored, so it is looked up again on the next call.
  const SvgIconDef* def = NavIconTable::find(iconAsset);
  if (!def) {
    return nullptr;
  }
  auto icon = std::make_shared<ParsedNavIcon>();
  icon->def = *def;
  for (const SvgIconDef::PathData& data : def->paths) {
    paint::SvgPathError error;
    const auto path = paint::SvgPathParser::parse(data.data, &error);
    if (!path) {
      qCWarning(lcDrawGlow) << "Icon" << iconAsset << "has path data that was refused at" << error.offset << ":"
                            << error.message;
    }
    // A refused path still adds an empty entry, because paint() uses one index for def.paths,
    // paths and contours.
    icon->paths.push_back(path.value_or(QPainterPath()));
    icon->contours.push_back(paint::PathMetrics::measure(icon->paths.back()));
  }
  return parsed.emplace(iconAsset, std::move(icon)).first->second;
}

DrawGlowPainter::DrawGlowPainter(std::shared_ptr<const ParsedNavIcon> icon, double progress, QColor color,
                                 double idleOpacity)
    : _icon(std::move(icon)), _progress(progress), _color(color), _idleOpacity(idleOpacity) {}

double DrawGlowPainter::glowFactor(double progress) {
  if (progress < DrawGlowDesign::kGlowFadeStart) {
    return 1.0;
  }
  // Progress 0.9 gives 1 - 0.1 / 0.2 = 0.5; the max holds the result at 0 for progress above 1.
  return std::max(0.0, 1.0 - (progress - DrawGlowDesign::kGlowFadeStart) / (1.0 - DrawGlowDesign::kGlowFadeStart));
}

QTransform DrawGlowPainter::viewBoxTransform(const SvgIconDef::ViewBox& box, const QSizeF& size) {
  // Written as a negated test so that NaN is caught along with zero and negative sizes. The zero
  // scale makes paint() stop early.
  if (!(box.width > 0) || !(box.height > 0)) {
    return QTransform::fromScale(0, 0);
  }
  const double s = std::min(size.width() / box.width, size.height() / box.height);
  QTransform t;
  // The offset is in target units because points are scaled first and moved second. A 24 by 24 box
  // at the origin, fitted into 48 by 24, gets s = 1 and moves 12 to the right.
  t.translate((size.width() - box.width * s) / 2 - box.x * s, (size.height() - box.height * s) / 2 - box.y * s);
  t.scale(s, s);
  return t;
}

void DrawGlowPainter::paint(QPainter& painter, const QSizeF& size, const QRectF& glowBounds) const {
  if (!_icon) {
    return;
  }
  const double a = _progress;
  const QTransform fit = viewBoxTransform(_icon->def.viewBox, size);
  const double scale = fit.m11();
  if (!(scale > 0)) {
    return;
  }
  const double glow = glowFactor(a);
  QPainterPath tips;  // in view-box units
  {
    paint::PainterSaver saver(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    // Combined with the caller's transform, not replacing it. This scope ends before the glow is
    // drawn, since that part works in the caller's coordinates.
    painter.setTransform(fit, true);
    painter.setBrush(Qt::NoBrush);
    for (std::size_t i = 0; i < _icon->def.paths.size(); ++i) {
      const SvgIconDef::PathData& data = _icon->def.paths[i];
      const QPainterPath& path = _icon->paths[i];
      if (data.style == SvgIconDef::Style::Fill) {
        // With an idle opacity of 0.45, progress 0.5 gives 0.45 + 0.55 * 0.5 = 0.725.
        const double alpha = a > 0 ? _idleOpacity + (1 - _idleOpacity) * a : _idleOpacity;
        painter.fillPath(path, withAlpha(_color, alpha));
        continue;
      }
      const double w = data.strokeWidth;
      // At full progress the solid stroke covers the whole path, so the dim one beneath it is left
      // out.
      if (a < 1) {
        painter.strokePath(path, roundPen(withAlpha(_color, _idleOpacity), w));
      }
      if (a <= 0) {
        continue;
      }
      const double b = std::min(a, 1.0);
      QPainterPathStroker tipStroker;
      tipStroker.setWidth(w * DrawGlowDesign::kTipWidthFactor);
      tipStroker.setCapStyle(Qt::RoundCap);
      tipStroker.setJoinStyle(Qt::RoundJoin);
      for (const paint::ContourMeasure& contour : _icon->contours[i]) {
        // For a contour 100 long at progress 0.4, 40 is drawn and the tip covers 30 to 40.
        const double drawn = contour.length() * b;
        painter.strokePath(contour.extract(0, drawn), roundPen(_color, w));
        if (glow > DrawGlowDesign::kMinGlow) {
          tips.addPath(
              tipStroker.createStroke(contour.extract(std::max(0.0, DrawGlowDesign::kTipStart * drawn), drawn)));
        }
      }
    }
  }
  if (tips.isEmpty()) {
    return;
  }
  // The tip's mask blur: the tips filled into an image no larger than the glow may reach, then
  // blurred. Every shape is drawn in the one colour, so the order of the layers does not show.
  tips.setFillRule(Qt::WindingFill);
  const QPainterPath tipsHere = fit.map(tips);
  // The glow factor shrinks the blur as well as the opacity. At factor 1 and scale 2, sigma is 8
  // and reach is 25.
  const double sigma = DrawGlowDesign::kTipSigma * glow * scale;
  const double reach = std::ceil(3 * sigma) + 1;
  const QRectF bounds =
      tipsHere.boundingRect().adjusted(-reach, -reach, reach, reach).intersected(glowBounds).toAlignedRect();
  if (bounds.isEmpty()) {
    return;
  }
  paint::Layer layer(bounds, paint::devicePixelRatioOf(painter));
  layer.painter().fillPath(tipsHere, withAlpha(_color, DrawGlowDesign::kTipAlpha * glow));
  QImage& image = layer.image();
  paint::gaussianBlurInPlace(image, sigma);
  painter.drawImage(bounds.topLeft(), image);
}

}  // namespace zelk::ui

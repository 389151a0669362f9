#pragma once

#include "app/core/widgets/navigation/nav_icon_table.h"
#include "foundation/paint/path_metrics.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>

#include <memory>
#include <vector>

namespace zelk::ui {

struct DrawGlowDesign {
  static constexpr double kIdleOpacity = 0.45;
  // The pen tip: the last quarter of the drawn part, three times as wide, blurred.
  static constexpr double kTipStart = 0.75;
  static constexpr double kTipWidthFactor = 3;
  static constexpr double kTipAlpha = 0.8;
  static constexpr double kTipSigma = 4;  // view-box units, times the glow factor
  // The tip fades out over the last fifth of the progress.
  static constexpr double kGlowFadeStart = 0.8;
  static constexpr double kMinGlow = 0.01;
};

// An icon of the table with its paths parsed and their contours measured, once per icon: a
// frame only cuts parts out of the measured contours.
struct ParsedNavIcon {
  SvgIconDef def;
  std::vector<QPainterPath> paths;  // one per entry of def.paths; empty where the data was refused
  std::vector<std::vector<paint::ContourMeasure>> contours;

  // Shared and kept for the process (the table is small and fixed); null for an asset the table
  // has no drawing of.
  [[nodiscard]] static std::shared_ptr<const ParsedNavIcon> of(const QString& iconAsset);
};

// Draws an icon at a progress between 0 (its dim outline) and 1 (solid): the strokes trace
// themselves along every contour at once, led by a blurred pen tip; fills brighten.
class DrawGlowPainter {
 public:
  DrawGlowPainter(std::shared_ptr<const ParsedNavIcon> icon, double progress, QColor color = Qt::white,
                  double idleOpacity = DrawGlowDesign::kIdleOpacity);

  // Paints the view box fitted into (0, 0)..size, centred. The pen tip's glow is blurred in an
  // image bounded to `glowBounds` (painter coordinates): it may spread beyond the icon's size but
  // no further.
  void paint(QPainter& painter, const QSizeF& size, const QRectF& glowBounds) const;
  void paint(QPainter& painter, const QSizeF& size) const { paint(painter, size, QRectF(QPointF(0, 0), size)); }
  [[nodiscard]] bool shouldRepaint(const DrawGlowPainter& old) const { return old._progress != _progress; }

  // 1 while the progress is below 0.8, then down to 0 at 1.
  [[nodiscard]] static double glowFactor(double progress);
  // The view box fitted into a size: scale, then centred.
  [[nodiscard]] static QTransform viewBoxTransform(const SvgIconDef::ViewBox& box, const QSizeF& size);

 private:
  std::shared_ptr<const ParsedNavIcon> _icon;
  double _progress;
  QColor _color;
  double _idleOpacity;
};

}  // namespace zelk::ui

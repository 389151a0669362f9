#pragma once

#include "app/core/widgets/painters/gradient_border_painters.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

#include <memory>
#include <vector>

namespace zelk::ui {

// The rounded rectangle (0, 0)..size with the radius clamped to 0..half the shorter side.
[[nodiscard]] QPainterPath buildJellyPath(const QSizeF& size, double radius);

// One inner shadow: `blur` is the Gaussian sigma (0: a sharp edge); `spread`
// insets the hole from the outline (negative grows it).
struct JellyInnerShadow {
  QColor color;
  QPointF offset;
  double blur = 0;
  double spread = 0;
  bool operator==(const JellyInnerShadow&) const = default;
};

using JellyShadowList = std::shared_ptr<const std::vector<JellyInnerShadow>>;

struct JellyDesign {
  static constexpr double kMargin = 25;  // both painters draw the shape at (25, 25)
  static constexpr QRgb kFill = 0xCC040404;
  static constexpr double kStrokeWidth = 1.3;
  static constexpr double kShadowOpacity = 0.2;
  // The standard set of the bottom bar, the welcome track and the status buttons,
  // and the lighter one of the desktop grid's connect button, scaled.
  [[nodiscard]] static JellyShadowList standardShadows(double scaleFactor);
  [[nodiscard]] static JellyShadowList lightShadows(double scaleFactor);
};

// A gradient stroke along the jelly outline, centred on it.
class JellyGradientBorderPainter {
 public:
  JellyGradientBorderPainter(double width, double height, double radius, double strokeWidth);
  void paint(QPainter& painter, const QSizeF& canvas) const;
  [[nodiscard]] bool shouldRepaint(const JellyGradientBorderPainter& old) const;

  double width, height, radius, strokeWidth;
  AlignedLinearGradient gradient;
  double margin = JellyDesign::kMargin;
};

// The inner shadows drawn inside the outline, in list order.
class JellyInnerShadowPainter {
 public:
  JellyInnerShadowPainter(double width, double height, double radius, JellyShadowList shadows);
  void paint(QPainter& painter, const QSizeF& canvas) const;
  // A different list object repaints; the same list keeps the painted shadows.
  [[nodiscard]] bool shouldRepaint(const JellyInnerShadowPainter& old) const;

  // The shadows rendered once, cached by their inputs: an image of the shape's
  // size at `dpr`, origin at the shape's top-left.
  [[nodiscard]] QImage render(qreal dpr) const;

  double width, height, radius;
  JellyShadowList shadows;
  double margin = JellyDesign::kMargin;

 private:
  static void _drawInnerShadow(QPainter& painter, double width, double height, double radius,
                               const JellyInnerShadow& shadow);
};

// A jelly surface of a shape rectangle (already scaled) as its users compose it:
// the dark fill, the gradient stroke and the inner shadows faded to 0.2.
void paintJellySurface(QPainter& painter, const QRectF& shape, double radius, double scaleFactor,
                       const JellyShadowList& shadows);

}  // namespace zelk::ui

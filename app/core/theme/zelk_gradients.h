#pragma once

#include "app/core/utils/responsive_scale.h"

#include <QBrush>
#include <QColor>
#include <QGradientStops>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QTransform>
#include <QWidget>

#include <optional>

namespace zelk::ui {

// Turns the phone glow into an ellipse squashed to about 63 % of its height and
// tilted down to the right, pivoting at the left edge 40 % down.
struct EllipticalGradientTransform {
  static constexpr double kPivotY = 0.4004;
  static constexpr double kRotation = 0.66;  // radians, clockwise on screen
  static constexpr double kScaleY = 0.629396482813749;

  [[nodiscard]] static QTransform transform(const QRectF& bounds);
};

// One soft radial glow: centre as an alignment of the box, radius as a fraction
// of its shorter side; the last colour continues beyond the radius.
struct RadialGlow {
  QGradientStops stops;
  QPointF center;
  double radius = 0.0;
  bool elliptical = false;

  bool operator==(const RadialGlow&) const = default;
};

class ZelkGradients {
 public:
  static constexpr QRgb kBackgroundColor = 0xFF040404;

  [[nodiscard]] static RadialGlow phoneGlow();
  [[nodiscard]] static RadialGlow tabletGlow();
  [[nodiscard]] static RadialGlow desktopGlow();
  [[nodiscard]] static RadialGlow glowFor(FormFactor form);

  // The glow's brush over `bounds`, with its centre at `center` (an alignment).
  [[nodiscard]] static QBrush glowBrush(const RadialGlow& glow, const QRectF& bounds, const QPointF& center);
  // The opaque background with the glow at `center`, straight into the painter:
  // on an 8-bit target its few grey levels show as rings.
  static void paintBackground(QPainter& painter, const QRectF& bounds, const RadialGlow& glow, const QPointF& center);
  // The same background dithered (within one grey level of the exact colour, no
  // rings) as an opaque image at `dpr`. The glow is laid out for the box `bounds`
  // and painted over `area` (bounds' own by default), which may reach beyond it.
  [[nodiscard]] static QImage renderBackground(const QRectF& bounds, const RadialGlow& glow, const QPointF& center,
                                               qreal dpr, std::optional<QRectF> area = std::nullopt);

  // The still background of the window's form factor behind `child`.
  [[nodiscard]] static QWidget* backgroundContainer(QWidget* child, QWidget* parent = nullptr);
};

// The still background as a widget: it picks the glow of its window's form factor
// at every paint and lays its one child over the whole of it. The rendered
// background is kept per size, ratio and form factor and shared between containers.
class BackgroundContainer : public QWidget {
 public:
  explicit BackgroundContainer(QWidget* child, QWidget* parent = nullptr);

  // How many backgrounds all containers have rendered, for tests.
  [[nodiscard]] static int renderCount();

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace zelk::ui

#pragma once

#include "foundation/paint/backdrop_source.h"
#include "foundation/paint/shadow.h"

#include <QColor>
#include <QPainter>
#include <QPointF>
#include <QPolygonF>
#include <QWidget>

#include <vector>

namespace zelk::ui {

// The frosted surface's settings. Sizes are design units (times the scale
// factor) except blurSigma, which blurs equally at every window size.
struct LiquidGlassConfig {
  double width = 0;
  double height = 0;
  double borderRadius = 0;
  double opacity = 0.75;
  double blurSigma = 1.0;
  bool showArcs = true;
  int arcPasses = 2;
  double arcBlurSigma = 2.4;
  double topLeftArcStart = 165;
  double topLeftArcSweep = 130;
  double topLeftArcWidth = 5;
  double bottomRightArcStart = 350;
  double bottomRightArcSweep = 130;
  double bottomRightArcWidth = 5;
  double borderOpacity = 0.8;
  bool showInnerShadows = true;
  bool arcsOnTop = true;
  double arcEndTaper = 1.0;

  bool operator==(const LiquidGlassConfig&) const = default;
};

struct LiquidGlassDesign {
  static constexpr QRgb kHighlightFrom = 0x1AFFFFFF;
  static constexpr QRgb kHighlightTo = 0x00FFFFFF;
  static constexpr QPointF kHighlightCenter{-0.88, -5.1};
  static constexpr double kHighlightRadius = 4.6;
  static constexpr double kStrokeWidth = 1.3;
  static constexpr int kArcSegments = 40;
  // The inner-shadow rim, design units; blur radii become sigmas.
  [[nodiscard]] static std::vector<paint::BoxShadow> innerShadows(double scaleFactor);
};

// One filled segment of a highlight arc.
struct ArcSegment {
  QPolygonF quad;  // outer a0, outer a1, inner a1, inner a0
  double profile;  // 0 at the ends, 1 in the middle
  double thickness;
  double alphaFactor;  // times the colour's alpha
};

// The two blurred highlight arcs hugging the top-left and bottom-right corners.
class CombinedArcsPainter {
 public:
  CombinedArcsPainter(double cornerRadius, double firstWidth, double firstStart, double firstSweep, int firstPasses,
                      double secondWidth, double secondStart, double secondSweep, int secondPasses,
                      QColor color = Qt::white, double endTaper = 1.0);

  void paint(QPainter& painter, const QSizeF& size) const;
  [[nodiscard]] bool shouldRepaint(const CombinedArcsPainter& old) const;

  // The 40 segments of one arc (angles in degrees, clockwise on screen): a band
  // along the circle of `radius` about (cx, cy), thickest and brightest in the
  // middle, never thinner than 5 % of `width`.
  [[nodiscard]] static std::vector<ArcSegment> _arcSegments(double cx, double cy, double width, double start,
                                                            double sweep, double radius, double endTaper = 1.0);

 private:
  void _drawArc(QPainter& painter, double cx, double cy, double width, double start, double sweep, double radius,
                double endTaper) const;

  double _cornerRadius;
  double _firstWidth, _firstStart, _firstSweep;
  int _firstPasses;
  double _secondWidth, _secondStart, _secondSweep;
  int _secondPasses;
  QColor _color;
  double _endTaper;
};

// Paints the whole glass stack but the child from its config, scale factor and
// the backdrop (the pixels beneath the surface, unblurred, with the margin given
// in its "margin" text around the surface; may be null).
class LiquidGlassPainter {
 public:
  static void paint(QPainter& painter, const LiquidGlassConfig& config, double scaleFactor, const QImage* backdrop);
  // The same over a backdrop already blurred by the config's sigma, its top-left
  // at `backdropTopLeft` of the surface (as BackdropSource::blurredBackdrop gives it).
  static void paintOverBlurred(QPainter& painter, const LiquidGlassConfig& config, double scaleFactor,
                               const QImage* blurredBackdrop, QPointF backdropTopLeft = {});

  // The arcs layer, blurred and cached (for tests and for reuse).
  [[nodiscard]] static QImage arcsLayer(const LiquidGlassConfig& config, double scaleFactor, qreal dpr);
  [[nodiscard]] static QImage innerShadowLayer(const QSizeF& size, double radius, double scaleFactor, qreal dpr);
  static void clearCaches();
};

// The frosted surface behind the large buttons, the code entry field and the
// subscription cards. Exactly width*sf by height*sf; its child fills it, over
// every glass layer. The backdrop source gives what lies beneath it.
class LiquidGlassEffect : public QWidget {
 public:
  explicit LiquidGlassEffect(LiquidGlassConfig config, QWidget* child = nullptr, QWidget* parent = nullptr);

  void setConfig(const LiquidGlassConfig& config);
  [[nodiscard]] const LiquidGlassConfig& config() const { return _config; }
  void setBackdropSource(const paint::BackdropSource* source);
  [[nodiscard]] QWidget* child() const { return _child; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _applySize();
  [[nodiscard]] double _scaleFactor() const;

  LiquidGlassConfig _config;
  QWidget* _child = nullptr;
  const paint::BackdropSource* _backdrop = nullptr;
  double _lastScaleFactor = 0;
};

}  // namespace zelk::ui

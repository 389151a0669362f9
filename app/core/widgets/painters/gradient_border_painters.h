#pragma once

#include <QColor>
#include <QGradientStops>
#include <QLinearGradient>
#include <QPainter>
#include <QPointF>
#include <QSizeF>

namespace zelk::ui {

// A linear gradient given by two alignments of the box it is created over.
struct AlignedLinearGradient {
  QPointF begin;  // alignment, -1..1
  QPointF end;
  QGradientStops stops;

  [[nodiscard]] QLinearGradient createOver(const QRectF& rect) const;
  bool operator==(const AlignedLinearGradient&) const = default;
};

// Each painter strokes the outline of the painted size deflated by half the
// stroke width, with the shader created over that rectangle.

class RRectGradientBorderPainter {
 public:
  RRectGradientBorderPainter(double strokeWidth, double radius, AlignedLinearGradient gradient)
      : strokeWidth(strokeWidth), radius(radius), gradient(std::move(gradient)) {}
  void paint(QPainter& painter, const QSizeF& size) const;
  [[nodiscard]] bool shouldRepaint(const RRectGradientBorderPainter& old) const { return !(old == *this); }
  bool operator==(const RRectGradientBorderPainter&) const = default;

  double strokeWidth;
  double radius;  // kept as given, not reduced by half the stroke
  AlignedLinearGradient gradient;
};

class GoldRRectBorderPainter {
 public:
  static constexpr QRgb kFrom = 0x33FFCC63;  // top-right
  static constexpr QRgb kTo = 0x08FFCC63;    // bottom-left

  GoldRRectBorderPainter(double strokeWidth, double radius) : strokeWidth(strokeWidth), radius(radius) {}
  void paint(QPainter& painter, const QSizeF& size) const;
  [[nodiscard]] bool shouldRepaint(const GoldRRectBorderPainter& old) const { return !(old == *this); }
  bool operator==(const GoldRRectBorderPainter&) const = default;

  double strokeWidth;
  double radius;
};

class CircleGradientBorderPainter {
 public:
  CircleGradientBorderPainter(double strokeWidth, QColor startColor, QColor endColor)
      : strokeWidth(strokeWidth), startColor(startColor), endColor(endColor) {}
  void paint(QPainter& painter, const QSizeF& size) const;
  [[nodiscard]] bool shouldRepaint(const CircleGradientBorderPainter& old) const { return !(old == *this); }
  bool operator==(const CircleGradientBorderPainter&) const = default;

  double strokeWidth;
  QColor startColor;  // top-right
  QColor endColor;    // bottom-left
};

// White sweep around the circle: dim, bright at 45 degrees (bottom-right), dim,
// bright at 225 (top-left), dim.
class SweepGradientCircleBorderPainter {
 public:
  SweepGradientCircleBorderPainter(double strokeWidth, int brightAlpha, int dimAlpha)
      : strokeWidth(strokeWidth), brightAlpha(brightAlpha), dimAlpha(dimAlpha) {}
  void paint(QPainter& painter, const QSizeF& size) const;
  [[nodiscard]] bool shouldRepaint(const SweepGradientCircleBorderPainter& old) const {
    return old.strokeWidth != strokeWidth || old.brightAlpha != brightAlpha;
  }
  bool operator==(const SweepGradientCircleBorderPainter&) const = default;

  double strokeWidth;
  int brightAlpha;
  int dimAlpha;
};

}  // namespace zelk::ui

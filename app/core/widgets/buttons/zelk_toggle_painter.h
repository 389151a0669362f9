#pragma once

#include <QColor>
#include <QGradientStops>
#include <QPainter>
#include <QSizeF>

#include <array>

namespace zelk::ui {

// Design units, times the scale factor.
struct ZelkToggleDesign {
  static constexpr double kWidth = 48;
  static constexpr double kHeight = 22;
  static constexpr double kTrackRadius = 12.75;
  static constexpr QRgb kTrackFill = 0x33333333;
  static constexpr double kBorderStroke = 1;
  static constexpr double kKnobWidth = 26;
  static constexpr double kKnobHeight = 16;
  static constexpr double kKnobRadius = 9;
  static constexpr double kKnobOffLeft = 3;
  static constexpr double kKnobOnLeft = kWidth - kKnobWidth - 3;  // 19: a 3 margin either side
  static constexpr QRgb kKnobOn = 0xFFFFFFFF;
  static constexpr QRgb kKnobOff = 0xFF6B6B6B;
  static constexpr double kKnobGlowBlur = 25;  // the on knob's white shadow, blur radius
  // The border's two bright arcs (lower right, upper left) over a faint outline.
  static constexpr QRgb kBorderFaint = 0x1FFFFFFF;
  static constexpr QRgb kHighlightOff = 0x80FFFFFF;
  static constexpr QRgb kHighlightOn = 0xB3FFFFFF;
  static constexpr std::array<double, 10> kBorderStops{0, 0.06, 0.125, 0.19, 0.3, 0.5, 0.56, 0.625, 0.69, 1.0};
  static constexpr std::array<bool, 10> kBorderHighlighted{false, true, true, true, false,
                                                           false, true, true, true, false};
};

// The pill's thin border: a clockwise sweep of ten stops whose bright colour grows from 50 % to
// 70 % white as the progress goes from off (0) to on (1).
class ToggleBorderPainter {
 public:
  ToggleBorderPainter(double radius, double progress, double strokeWidth)
      : radius(radius), progress(progress), strokeWidth(strokeWidth) {}
  void paint(QPainter& painter, const QSizeF& size) const;
  // The radius alone does not repaint.
  [[nodiscard]] bool shouldRepaint(const ToggleBorderPainter& old) const {
    return old.progress != progress || old.strokeWidth != strokeWidth;
  }
  // The bright colour at the progress: 0x80FFFFFF to 0xB3FFFFFF, channel by channel.
  [[nodiscard]] static QColor highlight(double progress);
  [[nodiscard]] QGradientStops stops() const;

  double radius;
  double progress;
  double strokeWidth;
};

// What the toggle shows at one moment: design units for the knob, 0..1 for the rest.
struct ZelkToggleLook {
  double knobLeft = ZelkToggleDesign::kKnobOffLeft;
  double on = 0;      // knob colour and glow, off (0) to on (1)
  double border = 0;  // border progress
  double knobScale = 1;
};

class ZelkTogglePainter {
 public:
  // Paints the track, border and knob in the box (0, 0)..(48 sf, 22 sf); the knob's glow spreads
  // beyond it.
  static void paint(QPainter& painter, double sf, const ZelkToggleLook& look);
};

}  // namespace zelk::ui

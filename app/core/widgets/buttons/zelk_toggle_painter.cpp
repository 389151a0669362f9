/*
 * Draws one moment of the toggle from a look: the track, then its border, then the knob over both.
 * Sizes are design units times sf, and colours between off and on come from lerp. Nothing is kept
 * between calls, so movement comes from the look passed in.
 */
#include "app/core/widgets/buttons/zelk_toggle_painter.h"

#include "foundation/paint/geometry.h"
#include "foundation/paint/painter_state.h"
#include "foundation/paint/shadow.h"
#include "foundation/paint/sweep_gradient.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelk::ui {
namespace {

using D = ZelkToggleDesign;

// Mixes alpha like the other channels and clamps t, so an overshooting progress can't push a
// channel out of range. Halves round up here: alpha 0x80 to 0xB3 at 0.5 is 153.5, which gives 154.
QColor lerp(QRgb from, QRgb to, double t) {
  t = std::clamp(t, 0.0, 1.0);
  auto channel = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
  return QColor(channel(qRed(from), qRed(to)), channel(qGreen(from), qGreen(to)), channel(qBlue(from), qBlue(to)),
                channel(qAlpha(from), qAlpha(to)));
}

}  // namespace

QColor ToggleBorderPainter::highlight(double progress) { return lerp(D::kHighlightOff, D::kHighlightOn, progress); }

QGradientStops ToggleBorderPainter::stops() const {
  const QColor bright = highlight(progress);
  const QColor faint = QColor::fromRgba(D::kBorderFaint);
  QGradientStops stops;
  for (std::size_t i = 0; i < D::kBorderStops.size(); ++i) {
    stops.append({D::kBorderStops[i], D::kBorderHighlighted[i] ? bright : faint});
  }
  return stops;
}

void ToggleBorderPainter::paint(QPainter& painter, const QSizeF& size) const {
  const double s = strokeWidth;
  // Inset by half the stroke because a pen straddles its path: at width 48 and stroke 1 the path
  // runs from 0.5 to 47.5 and the line stays inside the box.
  const QRectF rect(QPointF(s / 2, s / 2), QPointF(size.width() - s / 2, size.height() - s / 2));
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QBrush(paint::sweepGradient(rect.center(), 0, 2 * std::numbers::pi, stops())), s));
  painter.drawPath(paint::roundedRectPath(rect, radius));
}

void ZelkTogglePainter::paint(QPainter& painter, double sf, const ZelkToggleLook& look) {
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  const QSizeF box(D::kWidth * sf, D::kHeight * sf);
  painter.fillPath(paint::roundedRectPath(QRectF(QPointF(0, 0), box), D::kTrackRadius * sf),
                   QColor::fromRgba(D::kTrackFill));
  ToggleBorderPainter(D::kTrackRadius * sf, look.border, D::kBorderStroke * sf).paint(painter, box);

  // knobLeft is not clamped, so the knob can run past its end. Its top stays at (22 - 16) / 2 = 3
  // units.
  const QRectF knob(look.knobLeft * sf, (D::kHeight - D::kKnobHeight) / 2 * sf, D::kKnobWidth * sf,
                    D::kKnobHeight * sf);
  // The tap bounce scales the knob alone, glow included, about its centre.
  painter.translate(knob.center());
  painter.scale(look.knobScale, look.knobScale);
  painter.translate(-knob.center());
  // Clamped because it also multiplies the blur radius; at 0 the shadow is skipped.
  const double on = std::clamp(look.on, 0.0, 1.0);
  if (on > 0) {
    // Fading in, the glow keeps its colour and grows its blur from nothing.
    paint::paintOuterShadow(painter, knob, D::kKnobRadius * sf,
                            paint::BoxShadow{QColor::fromRgba(D::kKnobOn), {0, 0}, D::kKnobGlowBlur * sf * on, 0});
  }
  painter.fillPath(paint::roundedRectPath(knob, D::kKnobRadius * sf), lerp(D::kKnobOff, D::kKnobOn, on));
}

}  // namespace zelk::ui

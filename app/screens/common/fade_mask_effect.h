#pragma once

#include <QGradientStops>
#include <QGraphicsEffect>

namespace zelk::screens {

// Fades a widget's content by a vertical alpha gradient (the content keeps the gradient's
// opacity), so a list fades out under its ends.
class FadeMaskEffect : public QGraphicsEffect {
 public:
  explicit FadeMaskEffect(QObject* parent = nullptr) : QGraphicsEffect(parent) {}

  // Alpha stops top (0) to bottom (1) of the widget.
  void setStops(const QGradientStops& stops);
  [[nodiscard]] const QGradientStops& stops() const { return _stops; }
  // Whether the fade changes any pixel between `top` and `bottom` of a widget `height` high:
  // where it does not, the effect can be switched off, as Qt renders an effect's widget into
  // an offscreen picture on every frame.
  [[nodiscard]] bool fades(double top, double bottom, double height) const;

 protected:
  void draw(QPainter* painter) override;

 private:
  QGradientStops _stops;
};

}  // namespace zelk::screens

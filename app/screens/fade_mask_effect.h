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

 protected:
  void draw(QPainter* painter) override;

 private:
  QGradientStops _stops;
};

}  // namespace zelk::screens

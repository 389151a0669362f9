#pragma once

#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

#include <functional>

namespace zelk::ui {

struct GradientMaskedIconDesign {
  static constexpr QRgb kTop = 0xFFFFFFFF;     // at 4.03 half-heights above the centre
  static constexpr QRgb kBottom = 0x00737373;  // at the bottom edge
  static constexpr double kStartAlignment = -4.03;
  // Paints the picture centred in the box it is given.
  using IconPaint = std::function<void(QPainter&, const QRectF& box)>;
};

// An icon faded from light grey at its top to nothing at its bottom: the icon's pixels keep their
// coverage and take the gradient's colour. The gradient starts far above the box, so only its
// last part (from 0.602 of the way) lies on it.
class GradientMaskedIconPainter {
 public:
  static void paint(QPainter& painter, const QSizeF& size, const GradientMaskedIconDesign::IconPaint& icon);
  // The gradient over a box, its colours mixed unpremultiplied as the design's renderer does.
  [[nodiscard]] static QLinearGradient gradient(const QRectF& box);
};

// The large icons of the status screens and the warning icon of the device dialog: a box of
// exactly width by height (logical pixels, already scaled) holding the masked icon.
class GradientMaskedIcon : public QWidget {
 public:
  GradientMaskedIcon(GradientMaskedIconDesign::IconPaint icon, double width, double height, QWidget* parent = nullptr);

  void setIconSize(double width, double height);
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  GradientMaskedIconDesign::IconPaint _icon;
  double _width;
  double _height;
};

}  // namespace zelk::ui

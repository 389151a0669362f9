#pragma once

#include <QPainter>
#include <QWidget>

namespace zelk::ui {

struct GlassBorderDesign {
  static constexpr QRgb kUniform = 0x12FFFFFF;
  static constexpr QRgb kGlintFrom = 0x26FFFFFF;  // top-right
  static constexpr QRgb kGlintTo = 0x00FFFFFF;    // bottom-left
};

// The hairline border that cards, tiles, the search field and filter tabs lay
// over their glass: a faint even line with a brighter top-right corner.
void paintGlassBorder(QPainter& painter, const QSizeF& size, double borderRadius, double borderWidth);

// The overlay as the top layer of its parent: it always covers the whole parent
// and lets every mouse event through to the controls beneath. The radius is in
// logical pixels, already scaled by the caller.
class GlassBorderOverlay : public QWidget {
 public:
  GlassBorderOverlay(double borderRadius, double borderWidth, QWidget* parent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  double _borderRadius;
  double _borderWidth;
};

}  // namespace zelk::ui

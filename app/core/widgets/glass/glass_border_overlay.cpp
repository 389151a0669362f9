#include "app/core/widgets/glass/glass_border_overlay.h"

#include "app/core/widgets/painters/gradient_border_painters.h"
#include "foundation/paint/geometry.h"
#include "foundation/paint/painter_state.h"

#include <QEvent>

namespace zelk::ui {

void paintGlassBorder(QPainter& painter, const QSizeF& size, double borderRadius, double borderWidth) {
  {
    // A uniform border drawn inside the box: its outer edge on the box's outline.
    paint::PainterSaver saver(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    const double h = borderWidth / 2;
    const QRectF rect = QRectF(QPointF(0, 0), size).adjusted(h, h, -h, -h);
    painter.setPen(QPen(QColor::fromRgba(GlassBorderDesign::kUniform), borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(paint::roundedRectPath(rect, std::max(0.0, borderRadius - h)));
  }
  const RRectGradientBorderPainter glint(
      borderWidth, borderRadius,
      {{1, -1},
       {-1, 1},
       {{0, QColor::fromRgba(GlassBorderDesign::kGlintFrom)}, {1, QColor::fromRgba(GlassBorderDesign::kGlintTo)}}});
  glint.paint(painter, size);
}

GlassBorderOverlay::GlassBorderOverlay(double borderRadius, double borderWidth, QWidget* parent)
    : QWidget(parent), _borderRadius(borderRadius), _borderWidth(borderWidth) {
  Q_ASSERT_X(parent, "GlassBorderOverlay", "needs the card it borders as its parent");
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  if (parent) {
    parent->installEventFilter(this);
    setGeometry(parent->rect());
  }
  raise();
}

bool GlassBorderOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget()) {
    if (event->type() == QEvent::Resize) {
      setGeometry(parentWidget()->rect());
    } else if (event->type() == QEvent::ChildAdded) {
      raise();  // stay the top layer when the card gains children
    }
  }
  return QWidget::eventFilter(watched, event);
}

void GlassBorderOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintGlassBorder(painter, size(), _borderRadius, _borderWidth);
}

}  // namespace zelk::ui

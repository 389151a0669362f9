#pragma once
// Test support: a stand-in for the moving background under translucent widgets.

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

namespace zelk::ui::testing {

// Stands for the moving background: opaque, a gradient that shifts with `shift`.
class MovingBackdrop : public QWidget {
 public:
  explicit MovingBackdrop(QWidget* parent = nullptr) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
  static void paintAt(QPainter& p, const QRectF& box, int shift) {
    QLinearGradient g(QPointF(shift, 0), QPointF(box.width() + shift, box.height()));
    g.setColorAt(0, QColor(12, 14, 18));
    g.setColorAt(1, QColor(90, 70, 40));
    p.fillRect(box, g);
  }
  // Moves the gradient and paints the whole backdrop with everything on it, as a step of the
  // background does; returns the frame.
  QImage moveTo(int to) {
    shift = to;
    return grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  int shift = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintAt(p, rect(), shift);
  }
};

}  // namespace zelk::ui::testing

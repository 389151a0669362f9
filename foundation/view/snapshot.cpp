/*
 * Renders a widget into a pixmap once and then paints that picture shifted, scaled and faded as
 * the current transition frame says, so the source need not be drawn again for each frame.
 */
#include "foundation/view/snapshot.h"

#include "foundation/paint/painter_state.h"

#include <QPainter>

namespace zelk::view {

Snapshot::Snapshot(QPixmap picture, QWidget* parent) : QWidget(parent), _picture(std::move(picture)) {
  setObjectName(QStringLiteral("zelk_snapshot"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QPixmap Snapshot::capture(QWidget* source) {
  if (!source || source->size().isEmpty()) {
    return {};
  }
  // Rendered without the root's window background (grab() would fill it with
  // the palette), so what lies behind the source still shows through.
  const qreal dpr = source->devicePixelRatioF();
  // The pixmap is sized in device pixels: 400x300 at a ratio of 1.5 becomes 600x450, and the ratio
  // set on it makes it draw at 400x300 again.
  QPixmap picture((QSizeF(source->size()) * dpr).toSize());
  picture.setDevicePixelRatio(dpr);
  picture.fill(Qt::transparent);
  source->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
  return picture;
}

Snapshot* Snapshot::of(QWidget* source, QWidget* parent) { return new Snapshot(capture(source), parent); }

void Snapshot::setPicture(QPixmap picture) {
  _picture = std::move(picture);
  update();
}

void Snapshot::setFrame(const TransitionFrame& frame) {
  if (frame == _frame) {
    return;
  }
  _frame = frame;
  update();
}

void Snapshot::paintEvent(QPaintEvent*) {
  if (_picture.isNull() || _frame.opacity <= 0.0) {
    return;
  }
  QPainter painter(this);
  paint::ScopedOpacity opacity(painter, _frame.opacity);
  // The offset is a fraction of the widget's size: 0.25 at a width of 400 shifts by 100.
  painter.translate(_frame.offset.x() * width(), _frame.offset.y() * height());
  if (_frame.scale != 1.0) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF c = QRectF(rect()).center();
    // Moving the origin to the centre and back scales around the middle: at 0.5 and a width of
    // 400, the left edge goes from 0 to 100 and the right one from 400 to 300.
    painter.translate(c);
    painter.scale(_frame.scale, _frame.scale);
    painter.translate(-c);
  }
  painter.drawPixmap(QPointF(0, 0), _picture);
}

}  // namespace zelk::view

/*
 * Draws the widget's object name centred over whatever lies behind it, and queues the tap action
 * when the mouse is released inside.
 */
#include "app/core/navigation/placeholder_page.h"

#include <QMouseEvent>
#include <QPainter>

namespace zelk::app {

PlaceholderPage::PlaceholderPage(const QString& screenName, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), _onTap(std::move(onTap)) {
  setObjectName(screenName);
}

void PlaceholderPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QFont font = this->font();
  font.setPixelSize(static_cast<int>(Design::kFontSize));
  painter.setFont(font);
  painter.setPen(QColor::fromRgba(Design::kText));
  painter.drawText(rect(), Qt::AlignCenter, objectName());
}

void PlaceholderPage::mouseReleaseEvent(QMouseEvent* event) {
  // A press dragged off the page and released outside runs nothing. With the page as context, the
  // queued call is dropped if the page dies first.
  if (_onTap && rect().contains(event->position().toPoint())) {
    // The action may replace this page: run it from the event loop.
    QMetaObject::invokeMethod(
        this, [tap = _onTap] { tap(); }, Qt::QueuedConnection);
  }
  QWidget::mouseReleaseEvent(event);
}

}  // namespace zelk::app

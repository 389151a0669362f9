#include "app/first_frame_watch.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QEvent>

namespace zelk::app {

FirstFrameWatch::FirstFrameWatch(QWidget* window) : _window(window) {
  _limit.setSingleShot(true);
  connect(&_limit, &QTimer::timeout, this, &FirstFrameWatch::_settle);
  // The paint goes to whichever widget covers the window, so the application's events are seen.
  QCoreApplication::instance()->installEventFilter(this);
}

bool FirstFrameWatch::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint && !_drawn && watched->isWidgetType() && _window &&
      static_cast<QWidget*>(watched)->window() == _window) {
    _drawn = true;
    QCoreApplication::instance()->removeEventFilter(this);
    // Queued: the frame is on the screen once this paint has returned and been flushed.
    QMetaObject::invokeMethod(this, &FirstFrameWatch::_settle, Qt::QueuedConnection);
  }
  return false;
}

void FirstFrameWatch::_settle() {
  if (_settled) {
    return;
  }
  _settled = true;
  _limit.stop();
  // A window that never painted within the limit no longer has every event of the program seen.
  QCoreApplication::instance()->removeEventFilter(this);
  Q_EMIT settled();
}

QCoro::Task<> FirstFrameWatch::wait(std::chrono::milliseconds limit) {
  if (_settled) {
    co_return;
  }
  if (!_limit.isActive()) {
    _limit.start(limit);
  }
  co_await qCoro(this, &FirstFrameWatch::settled);
}

}  // namespace zelk::app

#include "app/first_frame_log.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QTimer>

namespace zelk::app {

FirstFrameLog::FirstFrameLog() { _sinceStart.start(); }

void FirstFrameLog::watch(QObject* application) { application->installEventFilter(this); }

bool FirstFrameLog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint && !_logged && watched->isWidgetType()) {
    _logged = true;
    QCoreApplication::instance()->removeEventFilter(this);
    // Queued: the frame is on screen once this paint has returned and been flushed.
    QTimer::singleShot(0, this, [this] {
      // With the monotonic clock's reading, so that a benchmark can time it from the spawn.
      QElapsedTimer clock;
      clock.start();
      qDebug().noquote() << QStringLiteral("main(): First frame after %1 ms (monotonic clock %2 ms)")
                                .arg(_sinceStart.elapsed())
                                .arg(clock.msecsSinceReference());
    });
  }
  return false;
}

}  // namespace zelk::app

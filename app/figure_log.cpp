/*
 * Records the application's frame, wheel, CPU and heap figures as JSON lines in a file. An event
 * filter on the application collects times into vectors, and a timer has writeLine drain them, so
 * a line covers the interval since the one before. The two also set the timer's pace between them:
 * a frame brings the short interval back, a line without frames picks the long one.
 */
#include "app/figure_log.h"

#include "foundation/time/process_cpu_time.h"

#include <QEvent>
#include <QInputEvent>
#include <QWidget>
#include <QWindow>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zelk::app {

namespace {
// Two update requests closer than this belong to one composed frame (a widget's and its window's).
constexpr double kSameFrameMs = 0.5;
}  // namespace

void FigureLog::startFromEnvironment(QObject* application) {
  const QString path = qEnvironmentVariable("ZELK_FIGURES_FILE");
  if (!path.isEmpty()) {
    // Owned through the QObject parent, which deletes it; no pointer is kept here.
    new FigureLog(path, application);
  }
}

FigureLog::FigureLog(const QString& path, QObject* application) : QObject(application), _file(path) {
  _sinceStart.start();
  if (!_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
    qWarning("Figures file %s cannot be written", qPrintable(path));
    return;
  }
  application->installEventFilter(this);
  _timer.setInterval(kIntervalMs);
  connect(&_timer, &QTimer::timeout, this, [this] { writeLine(); });
  _timer.start();
}

bool FigureLog::eventFilter(QObject* watched, QEvent* event) {
  // A wheel event comes to its window once, then to the widgets it passes through.
  if (event->type() == QEvent::Wheel && watched->isWindowType()) {
    _wheels.push_back(static_cast<double>(_sinceStart.nsecsElapsed()) / 1e6);
    _wheelStamps.push_back(static_cast<QInputEvent*>(event)->timestamp());
    return false;
  }
  if (event->type() == QEvent::UpdateRequest &&
      (watched->isWindowType() || (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()))) {
    const double now = static_cast<double>(_sinceStart.nsecsElapsed()) / 1e6;
    // A request is compared with the one before it, counted or not, as _lastFrame moves on below:
    // requests at 10.0, 10.3 and 10.6 ms make one frame. The negative start value lets the first
    // one through.
    if (_lastFrame < 0 || now - _lastFrame >= kSameFrameMs) {
      _frames.push_back(now);
      _frameCpu.push_back(time::processCpuSeconds() * 1e3);
      ++_frameCount;
      // Ends the idle pace at the first frame, so its line follows after 500 ms instead of at the
      // end of a 5000 ms wait.
      if (_timer.interval() != kIntervalMs) {
        _timer.start(kIntervalMs);
      }
    }
    _lastFrame = now;
  }
  return false;
}

void FigureLog::writeLine() {
  const double cpuBefore = time::processCpuSeconds();
  qint64 inUse = -1;
  qint64 system = -1;
#if defined(__GLIBC__)
  const struct mallinfo2 info = mallinfo2();
  // hblkhd, the bytes in mapped blocks, is part of neither uordblks nor arena, so it is added to
  // both.
  inUse = static_cast<qint64>(info.uordblks + info.hblkhd);
  system = static_cast<qint64>(info.arena + info.hblkhd);
#endif
  QByteArray line = "{\"t\":" + QByteArray::number(_sinceStart.elapsed()) +
                    ",\"heap_in_use\":" + QByteArray::number(inUse) + ",\"heap_system\":" + QByteArray::number(system) +
                    ",\"frames\":" + QByteArray::number(_frameCount) +
                    ",\"own_cpu_ms\":" + QByteArray::number(_ownCpuSeconds * 1e3, 'f', 3) + ",\"frame_ms\":[";
  for (std::size_t i = 0; i < _frames.size(); ++i) {
    if (i > 0) line += ',';
    line += QByteArray::number(_frames[i], 'f', 2);
  }
  line += "],\"frame_cpu_ms\":[";
  for (std::size_t i = 0; i < _frameCpu.size(); ++i) {
    if (i > 0) line += ',';
    line += QByteArray::number(_frameCpu[i], 'f', 3);
  }
  line += "],\"wheel_ms\":[";
  for (std::size_t i = 0; i < _wheels.size(); ++i) {
    if (i > 0) line += ',';
    line += QByteArray::number(_wheels[i], 'f', 2);
  }
  line += "],\"wheel_stamp_ms\":[";
  for (std::size_t i = 0; i < _wheelStamps.size(); ++i) {
    if (i > 0) line += ',';
    line += QByteArray::number(_wheelStamps[i]);
  }
  line += "]}\n";
  // Must read _frames before the clear below; wheel events alone do not keep the short interval.
  _timer.setInterval(_frames.empty() ? kIdleIntervalMs : kIntervalMs);
  _frames.clear();
  _frameCpu.clear();
  _wheels.clear();
  _wheelStamps.clear();
  _file.write(line);
  _file.flush();
  // Added after the write, so a line's own_cpu_ms covers the lines before it and the first shows
  // 0.
  _ownCpuSeconds += time::processCpuSeconds() - cpuBefore;
}

}  // namespace zelk::app

#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace zelk::testing {

// How long this thread has waited, runnable, for a processor (Linux's schedstat), in ns.
inline qint64 runQueueWaitNs() {
  QFile file(QStringLiteral("/proc/thread-self/schedstat"));
  if (!file.open(QIODevice::ReadOnly)) {
    return 0;
  }
  const QList<QByteArray> fields = file.readAll().split(' ');
  return fields.size() >= 2 ? fields[1].trimmed().toLongLong() : 0;
}

// A timer of the UI thread and the longest time between two of its ticks while it watched:
// as the clock on the wall says, and less the time the thread stood ready while other
// programs of a loaded machine had every processor, which is the machine's wait and not
// this program's.
class TickWatch {
 public:
  // Ticks every `interval`; waits of the program's own longer than `report` are listed.
  explicit TickWatch(std::chrono::milliseconds interval = std::chrono::milliseconds(16),
                     std::chrono::milliseconds report = std::chrono::milliseconds(50))
      : _reportNs(report.count() * 1000000) {
    _timer.setTimerType(Qt::PreciseTimer);
    _timer.setInterval(interval);
    QObject::connect(&_timer, &QTimer::timeout, [this] {
      const qint64 now = _clock.nsecsElapsed();
      const qint64 queued = runQueueWaitNs();
      const qint64 gap = now - _lastNs;
      const qint64 own = gap - std::clamp<qint64>(queued - _lastQueuedNs, 0, gap);
      _longestNs = std::max(_longestNs, gap);
      _longestOwnNs = std::max(_longestOwnNs, own);
      if (own > _reportNs) {
        _late.push_back({_lastNs / 1000000, own / 1000000});
      }
      _lastNs = now;
      _lastQueuedNs = queued;
      ++_ticks;
    });
  }

  void start() {
    _lastQueuedNs = runQueueWaitNs();
    _clock.start();
    _lastNs = 0;
    _timer.start();
  }
  void stop() { _timer.stop(); }

  [[nodiscard]] qint64 longestMs() const { return _longestNs / 1000000; }
  [[nodiscard]] qint64 longestOwnMs() const { return _longestOwnNs / 1000000; }
  [[nodiscard]] int ticks() const { return _ticks; }
  // When (ms after the start) and for how long each of the program's own waits over the limit was.
  [[nodiscard]] const std::vector<std::pair<qint64, qint64>>& late() const { return _late; }

 private:
  qint64 _reportNs;
  QTimer _timer;
  QElapsedTimer _clock;
  qint64 _lastNs = 0;
  qint64 _lastQueuedNs = 0;
  qint64 _longestNs = 0;
  qint64 _longestOwnNs = 0;
  int _ticks = 0;
  std::vector<std::pair<qint64, qint64>> _late;
};

}  // namespace zelk::testing

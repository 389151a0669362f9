#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <vector>

namespace zelk::app {

// Opt-in figures for the application benchmark: with ZELK_FIGURES_FILE set, the program appends
// one JSON line to that file every half second with the allocator's in-use and system bytes and
// the times of the frames its windows composed since the line before, each with the CPU time the
// process had used by then, the times the wheel events reached a window and their own time
// stamps from the window system (to tell a frame that came late from a wait for input), and the
// CPU its own lines took so far (the heap walk of a big heap is not free), for the benchmark to
// take off. While nothing is drawn (hidden in the tray) a line
// comes every five seconds, so that its own wake-ups do not hide how little the program does
// there. Off, it costs nothing.
class FigureLog final : public QObject {
 public:
  static constexpr int kIntervalMs = 500;
  static constexpr int kIdleIntervalMs = 5000;

  // Starts the log when the environment asks for it; the log lives as long as `application`.
  static void startFromEnvironment(QObject* application);

  FigureLog(const QString& path, QObject* application);

  // Writes the line now (also done by the timer).
  void writeLine();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QFile _file;
  QElapsedTimer _sinceStart;
  QTimer _timer;
  std::vector<double> _frames;        // ms since start, of this interval
  std::vector<double> _frameCpu;      // the process's CPU ms at each of them
  std::vector<double> _wheels;        // ms since start, of this interval's wheel events
  std::vector<quint64> _wheelStamps;  // the window system's ms of each of them
  double _lastFrame = -1;
  qint64 _frameCount = 0;
  double _ownCpuSeconds = 0;
};

}  // namespace zelk::app

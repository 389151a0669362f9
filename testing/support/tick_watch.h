#pragma once

#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zelk::testing {

// A timer of the UI thread and the longest time between two of its ticks while it watched:
// as the clock on the wall says, and as the program's own, which is the thread's time on a
// processor plus the time it slept in a wait of its own (a pipe, a socket, a process, a lock)
// while a tick was due. The rest of a late tick is the machine's: a wait for a processor, the
// host running another machine on it (which the thread's processor time leaves out, and its
// run-queue wait too), pages read back from the disk, memory reclaimed.
class TickWatch {
 public:
  // Ticks every `interval`; waits of the program's own longer than `report` are listed.
  explicit TickWatch(std::chrono::milliseconds interval = std::chrono::milliseconds(16),
                     std::chrono::milliseconds report = std::chrono::milliseconds(50))
      : _intervalNs(std::chrono::nanoseconds(interval).count()), _reportNs(std::chrono::nanoseconds(report).count()) {
    _timer.setTimerType(Qt::PreciseTimer);
    _timer.setInterval(interval);
    QObject::connect(&_timer, &QTimer::timeout, [this] { _tick(); });
  }
  ~TickWatch() { stop(); }
  TickWatch(const TickWatch&) = delete;
  TickWatch& operator=(const TickWatch&) = delete;

  // On the thread to watch.
  void start() {
    stop();
    _startNs = nowNs();
    _lastNs = _startNs;
    _lastTickNs.store(_startNs);
    _lastCpuNs = threadCpuNs();
    _lastAsleepNs = _asleepNs.load();
    _stopping.store(false);
    _sampler = std::thread([this, tid = ::gettid()] { _sample(tid); });
    _timer.start();
  }
  void stop() {
    _timer.stop();
    _stopping.store(true);
    if (_sampler.joinable()) {
      _sampler.join();
    }
  }

  [[nodiscard]] qint64 longestMs() const { return _longestNs / 1000000; }
  [[nodiscard]] qint64 longestOwnMs() const { return _longestOwnNs / 1000000; }
  [[nodiscard]] int ticks() const { return _ticks; }
  // A tick whose wait of the program's own was over the limit: when it was due (ms after the
  // start), the program's own part of the wait and of that its time on a processor, and the
  // wait on the wall clock.
  struct Late {
    qint64 atMs;
    qint64 ownMs;
    qint64 cpuMs;
    qint64 wallMs;
  };
  [[nodiscard]] const std::vector<Late>& late() const { return _late; }

  [[nodiscard]] static qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // The calling thread's time on a processor.
  [[nodiscard]] static qint64 threadCpuNs() {
    timespec time{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
  }

 private:
  // How far past its time a tick is before the watched thread's sleep counts as a wait of its own.
  static constexpr qint64 kDueSlackNs = 2000000;
  static constexpr auto kSampleEvery = std::chrono::milliseconds(2);

  void _tick() {
    const qint64 now = nowNs();
    const qint64 cpu = threadCpuNs();
    const qint64 asleep = _asleepNs.load();
    const qint64 gap = now - _lastNs;
    const qint64 onProcessor = cpu - _lastCpuNs;
    const qint64 own = std::clamp<qint64>(onProcessor + (asleep - _lastAsleepNs), 0, gap);
    _longestNs = std::max(_longestNs, gap);
    _longestOwnNs = std::max(_longestOwnNs, own);
    if (own > _reportNs) {
      _late.push_back({(_lastNs - _startNs) / 1000000, own / 1000000, onProcessor / 1000000, gap / 1000000});
    }
    _lastNs = now;
    _lastCpuNs = cpu;
    _lastAsleepNs = asleep;
    _lastTickNs.store(now);
    ++_ticks;
  }

  // Linux's state letter of the thread: 'S' while it sleeps in a wait it can be woken from,
  // 'R' while it runs or waits for a processor, 'D' in a wait of the kernel's (the disk,
  // paging), 'T' while stopped.
  static char _stateOf(int file) {
    char text[512];
    const ssize_t got = ::pread(file, text, sizeof(text) - 1, 0);
    if (got <= 0) {
      return '?';
    }
    const std::string_view line(text, static_cast<std::size_t>(got));
    const auto close = line.rfind(')');
    return close != std::string_view::npos && close + 2 < line.size() ? line[close + 2] : '?';
  }

  // Another thread looks at the watched one while a tick is due: a stretch between two looks
  // that both found it asleep is a wait of its own.
  void _sample(pid_t tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
      return;
    }
    qint64 previousNs = nowNs();
    bool wasAsleep = false;
    while (!_stopping.load()) {
      std::this_thread::sleep_for(kSampleEvery);
      const qint64 now = nowNs();
      const bool due = now - _lastTickNs.load() > _intervalNs + kDueSlackNs;
      const bool asleep = due && _stateOf(file) == 'S';
      if (asleep && wasAsleep) {
        _asleepNs.fetch_add(now - previousNs);
      }
      wasAsleep = asleep;
      previousNs = now;
    }
    ::close(file);
  }

  qint64 _intervalNs;
  qint64 _reportNs;
  QTimer _timer;
  std::thread _sampler;
  std::atomic<bool> _stopping{false};
  std::atomic<qint64> _lastTickNs{0};
  std::atomic<qint64> _asleepNs{0};
  qint64 _startNs = 0;
  qint64 _lastNs = 0;
  qint64 _lastCpuNs = 0;
  qint64 _lastAsleepNs = 0;
  qint64 _longestNs = 0;
  qint64 _longestOwnNs = 0;
  int _ticks = 0;
  std::vector<Late> _late;
};

}  // namespace zelk::testing

// Measures the CPU the process uses with the desktop background and one glass
// button shown and the loop running: `ui_idle_probe [seconds]`.
#include "app/core/widgets/background/animated_background.h"
#include "app/core/widgets/glass/liquid_glass_effect.h"
#include "foundation/animation/app_lifecycle.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <cstdio>

namespace {
// User plus system time of the whole process, in seconds.
double cpuSeconds() {
#ifdef _WIN32
  FILETIME creation{}, exit{}, kernel{}, user{};
  GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
  const auto ticks = [](FILETIME t) { return (static_cast<quint64>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return (ticks(kernel) + ticks(user)) / 1e7;  // 100 ns ticks
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
#endif
}
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(int* count) : _count(count) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++*_count;
    }
    return false;
  }

 private:
  int* _count;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  using namespace zelk::ui;
  AnimatedZelkBackground window(AnimatedBackgroundConfig::desktop());
  window.resize(1440, 900);
  LiquidGlassConfig c;
  c.width = 260;
  c.height = 72;
  c.borderRadius = 36;
  c.arcEndTaper = 1.8;
  auto* glass = new LiquidGlassEffect(c, nullptr, &window);
  glass->move(590, 700);
  glass->setBackdropSource(&window);
  zelk::anim::AppLifecycle::instance().watchWindow(&window);
  window.show();
  double start = 0;
  int frames = 0;
  PaintCounter paints(&frames);
  window.installEventFilter(&paints);
  // Let start-up settle before measuring.
  QTimer::singleShot(1000, [&] {
    start = cpuSeconds();
    frames = 0;
    QTimer::singleShot(seconds * 1000, [&] {
      const double used = cpuSeconds() - start;
      std::printf("cpu %.2f s over %d s: %.1f %% of one core, %d paints\n", used, seconds, 100.0 * used / seconds,
                  frames);
      app.quit();
    });
  });
  return app.exec();
}

// Measures the CPU the process uses with the desktop background and one glass
// button shown and the loop running: `ui_idle_probe [seconds]`.
#include "app/core/widgets/background/animated_background.h"
#include "app/core/widgets/glass/liquid_glass_effect.h"
#include "foundation/animation/app_lifecycle.h"
#include "foundation/time/process_cpu_time.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>

namespace {
// Counts the paint events of the object it is installed on. Child widgets get their own events, so
// the glass button's paints are not added.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(int* count) : _count(count) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++*_count;
    }
    // Returning false passes the event on, so the window still paints as it would without the
    // counter.
    return false;
  }

 private:
  // Not owned: the counted variable must outlive this object.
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
    start = zelk::time::processCpuSeconds();
    // Drops the paints of the first second, so the count covers the same span as the CPU time. The
    // lambdas may refer to main's locals because exec() keeps main running until quit().
    frames = 0;
    QTimer::singleShot(seconds * 1000, [&] {
      const double used = zelk::time::processCpuSeconds() - start;
      // For example, 0.25 s of CPU over 10 s prints as 2.5 %.
      std::printf("cpu %.2f s over %d s: %.1f %% of one core, %d paints\n", used, seconds, 100.0 * used / seconds,
                  frames);
      app.quit();
    });
  });
  return app.exec();
}

// Frames and CPU of the logout dialog on a shown desktop window: it opens and closes again and
// again over the still background. `ui_modal_frame_probe [cycles]`; run it on a real display.
#include "app/core/theme/zelk_fonts.h"
#include "app/core/theme/zelk_gradients.h"
#include "app/core/widgets/modals/confirm_disconnect_modal.h"
#include "foundation/view/navigator.h"
#include "foundation/time/process_cpu_time.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>

#include <cstdio>

namespace {

// Counts the dialog page's paints and the time spent in them.
class PaintTimer : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->objectName() == QLatin1String("disconnect_modal")) {
      QElapsedTimer timer;
      timer.start();
      static_cast<QWidget*>(watched)->removeEventFilter(this);
      QApplication::sendEvent(watched, event);
      watched->installEventFilter(this);
      nanos += timer.nsecsElapsed();
      ++paints;
      return true;
    }
    return false;
  }
  qint64 nanos = 0;
  int paints = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zelk::ui::ZelkFonts::registerFonts();
  const int cycles = argc > 1 ? std::atoi(argv[1]) : 10;
  zelk::view::Navigator navigator;
  navigator.resize(1440, 900);
  auto root =
      navigator.push(zelk::ui::ZelkGradients::backgroundContainer(new QWidget()), zelk::view::Transition::none());
  navigator.show();
  PaintTimer timer;
  int done = 0;
  const double cpuAtStart = zelk::time::processCpuSeconds();
  QElapsedTimer wall;
  wall.start();
  std::function<void()> cycle = [&] {
    if (done == cycles) {
      const double cpu = zelk::time::processCpuSeconds() - cpuAtStart;
      std::printf("%d openings and closings in %.2f s: %d dialog paints, %.2f ms per paint, CPU %.1f %%\n", cycles,
                  wall.elapsed() / 1000.0, timer.paints, timer.nanos / 1e6 / std::max(1, timer.paints),
                  100 * cpu / (wall.elapsed() / 1000.0));
      app.quit();
      return;
    }
    auto answer = zelk::ui::showDisconnectConfirmation(navigator.top(), QStringLiteral("Galaxy S23"));
    QWidget* page = navigator.top();
    page->installEventFilter(&timer);
    // Open for 400 ms (the entrance is 250), then cancelled: bounce, 150 ms, 200 ms of exit.
    QTimer::singleShot(400, page, [page] {
      auto* cancel = page->findChild<QWidget*>(QStringLiteral("disconnect_modal_cancel"));
      QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), cancel->mapToGlobal(QPointF(10, 10)), Qt::LeftButton,
                        Qt::LeftButton, {});
      QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), cancel->mapToGlobal(QPointF(10, 10)),
                          Qt::LeftButton, Qt::NoButton, {});
      QApplication::sendEvent(cancel, &press);
      QApplication::sendEvent(cancel, &release);
    });
    QTimer::singleShot(1000, &app, [&] {
      ++done;
      cycle();
    });
  };
  QTimer::singleShot(300, &app, cycle);
  return app.exec();
}

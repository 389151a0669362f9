// Scroll frames of the phone list and of the desktop grid with 1,000 servers, and of the
// desktop header collapsing and opening again over the grid, on a real shown window. One
// wheel step every 16 ms through the event loop, as a user's scrolling comes; Qt paints all
// dirty widgets of the window in one update request. The figures: the process's CPU time
// (all threads) per frame interval, i.e. the step, its paint and whatever else ran before
// the next step (the pictures of rows ahead, the background's loops), and the wall time of
// each whole paint.
//   servers_scroll_benchmark [frames]      (run under a display, e.g. xvfb-run)

#include "app/core/widgets/background/animated_background.h"
#include "app/screens/servers/servers_mobile_lists.h"
#include "app/screens/servers/servers_screen.h"
#include "app/screens/servers/servers_test_support.h"
#include "foundation/assets/asset_bundle.h"
#include "foundation/i18n/translator.h"
#include "foundation/time/process_cpu_time.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <vector>

namespace {

using namespace zelk;

double cpuMs() { return time::processCpuSeconds() * 1e3; }

// Times each whole paint of the watched window.
class TimingApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    if (event->type() != QEvent::UpdateRequest || receiver != watched) {
      return QApplication::notify(receiver, event);
    }
    QElapsedTimer timer;
    timer.start();
    const bool result = QApplication::notify(receiver, event);
    paintMs.push_back(timer.nsecsElapsed() / 1e6);
    return result;
  }

  QObject* watched = nullptr;
  std::vector<double> paintMs;
};

void waitUntil(const QElapsedTimer& clock, qint64 ms) {
  const qint64 left = ms - clock.elapsed();
  if (left > 0) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(left), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
  }
  QCoreApplication::processEvents();
}

struct Figures {
  double cpuMean, cpuP95, paintMean, paintP95;
};

std::pair<double, double> meanAndP95(std::vector<double> v) {
  if (v.empty()) {
    return {0, 0};
  }
  double sum = 0;
  for (double x : v) sum += x;
  std::sort(v.begin(), v.end());
  return {sum / v.size(), v[static_cast<std::size_t>((v.size() - 1) * 0.95)]};
}

Figures measure(TimingApplication& app, int frames, const std::function<void(int)>& step) {
  std::vector<double> cpu;
  app.paintMs.clear();
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < frames; ++i) {
    const double c0 = cpuMs();
    step(i);
    waitUntil(clock, (i + 1) * 16);
    cpu.push_back(cpuMs() - c0);
  }
  const auto [cm, cp] = meanAndP95(cpu);
  const auto [pm, pp] = meanAndP95(app.paintMs);
  return {cm, cp, pm, pp};
}

enum class Motion { scroll, header };

Figures run(TimingApplication& app, int width, int height, int frames, Motion motion = Motion::scroll) {
  auto port = std::make_shared<screens::testing::FakeServersPort>();
  const auto list = screens::testing::manyServers(1000);
  port->setServerState(screens::testing::stateOf(list, list[2]));
  const ui::ResponsiveScale scale(width, height);
  auto window =
      std::make_unique<ui::AnimatedZelkBackground>(ui::AnimatedBackgroundConfig::forFormFactor(scale.formFactor()));
  window->resize(width, height);
  auto* screen = new screens::ServersScreen(port, window.get());
  const int left = scale.isDesktop() ? static_cast<int>(scale.sidebarWidth()) : 0;
  screen->setGeometry(left, 0, width - left, height);
  window->show();
  // Painting reaches the screen only once the window is exposed.
  QElapsedTimer exposing;
  exposing.start();
  while (!(window->windowHandle() && window->windowHandle()->isExposed()) && exposing.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  app.watched = window.get();
  QElapsedTimer settle;
  settle.start();
  waitUntil(settle, 300);
  if (motion == Motion::header) {
    // Three notches down collapse the header and three up open it again: the grid moves and
    // changes its height with every one.
    return measure(app, frames, [&](int i) { screen->applyWheel(i % 6 < 3 ? 60 : -60); });
  }
  if (scale.isDesktop()) {
    screen->applyWheel(161);  // collapsed: the next notches scroll the grid
    waitUntil(settle, 600);
    return measure(app, frames, [&](int i) { screen->applyWheel(i % 400 < 200 ? 60 : -60); });
  }
  auto* page = screen->page(0);
  return measure(app, frames, [&](int i) { page->jumpTo(page->scrollOffset() + (i % 400 < 200 ? 40 : -40)); });
}

}  // namespace

int main(int argc, char** argv) {
  // The assets the build laid out, unless ZELK_ASSET_ROOT names others.
  if (qEnvironmentVariableIsEmpty("ZELK_ASSET_ROOT")) {
    qputenv("ZELK_ASSET_ROOT", ZELK_BUILD_ROOT);
  }
  TimingApplication app(argc, argv);
  i18n::Translator::instance().load(assets::AssetBundle::filePath(QStringLiteral("assets/translations")));
  // The benchmark runner passes its own options; only a plain number is a frame count.
  const int frames = argc > 1 && argv[1][0] != '-' ? std::max(1, std::atoi(argv[1])) : 300;
  const auto phone = run(app, 393, 852, frames);
  std::printf(
      "phone list 393x852, 1000 servers: cpu/frame mean %.2f ms p95 %.2f ms; paint wall mean %.2f ms p95 %.2f ms\n",
      phone.cpuMean, phone.cpuP95, phone.paintMean, phone.paintP95);
  const auto desktop = run(app, 1440, 900, frames);
  std::printf(
      "desktop grid 1440x900, 1000 servers: cpu/frame mean %.2f ms p95 %.2f ms; paint wall mean %.2f ms p95 %.2f ms\n",
      desktop.cpuMean, desktop.cpuP95, desktop.paintMean, desktop.paintP95);
  const auto header = run(app, 1440, 900, frames, Motion::header);
  std::printf(
      "desktop header collapsing and opening 1440x900: cpu/frame mean %.2f ms p95 %.2f ms; paint wall mean %.2f ms "
      "p95 %.2f ms\n",
      header.cpuMean, header.cpuP95, header.paintMean, header.paintP95);
  return 0;
}

// Scroll frames of the phone list and of the desktop grid with 1,000 servers, on a real
// shown window: each frame moves the list and paints the window at once; the figure is the
// process's CPU time per frame (all threads), beside the wall time.
//   servers_scroll_benchmark [frames]      (run under a display, e.g. xvfb-run)

#include "app/core/widgets/background/animated_background.h"
#include "app/screens/servers_mobile_lists.h"
#include "app/screens/servers_screen.h"
#include "app/screens/servers_test_support.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using namespace zelk;

double cpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Figures {
  double cpuMean, cpuP95, wallMean, wallP95;
};

// `dirty` is what a scroll step marks for painting: the list or the grid (Qt paints what
// lies beneath it too, since it is see-through).
Figures measure(QWidget* dirty, int frames, const std::function<void(int)>& step) {
  std::vector<double> cpu, wall;
  QElapsedTimer timer;
  for (int i = 0; i < frames; ++i) {
    const double c0 = cpuMs();
    timer.start();
    step(i);
    dirty->repaint();
    QCoreApplication::processEvents();
    wall.push_back(timer.nsecsElapsed() / 1e6);
    cpu.push_back(cpuMs() - c0);
  }
  auto stats = [](std::vector<double> v) {
    double sum = 0;
    for (double x : v) sum += x;
    std::sort(v.begin(), v.end());
    return std::pair{sum / v.size(), v[static_cast<std::size_t>(v.size() * 0.95)]};
  };
  const auto [cm, cp] = stats(cpu);
  const auto [wm, wp] = stats(wall);
  return {cm, cp, wm, wp};
}

Figures run(int width, int height, int frames) {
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
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents();
  }
  if (scale.isDesktop()) {
    screen->applyWheel(161);  // collapsed: the next notches scroll the grid
    return measure(screen->grid(), frames, [&](int i) { screen->applyWheel(i % 400 < 200 ? 60 : -60); });
  }
  auto* page = screen->page(0);
  return measure(page, frames, [&](int i) { page->jumpTo(page->scrollOffset() + (i % 400 < 200 ? 40 : -40)); });
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
  const auto phone = run(393, 852, frames);
  std::printf("phone list 393x852, 1000 servers: cpu/frame mean %.2f ms p95 %.2f ms; wall mean %.2f ms p95 %.2f ms\n",
              phone.cpuMean, phone.cpuP95, phone.wallMean, phone.wallP95);
  const auto desktop = run(1440, 900, frames);
  std::printf(
      "desktop grid 1440x900, 1000 servers: cpu/frame mean %.2f ms p95 %.2f ms; wall mean %.2f ms p95 %.2f ms\n",
      desktop.cpuMean, desktop.cpuP95, desktop.wallMean, desktop.wallP95);
  return 0;
}

// Figures of the home tab in the real application, on a real shown window, with the
// stand-in backend serving 1,000 servers and a tunnel up (so every loop of the tab runs:
// the circle's three, the background's, the connection timer). Not run by ctest: it needs
// a display and a quiet machine.
//   QT_QPA_PLATFORM=xcb ZELK_SOURCE_DIR=$PWD ZELK_BINARY_DIR=<build> ZELK_ASSET_ROOT=<build> ZELK_PROBE_SECONDS=10
//     scripts/with-test-session xvfb-run -a -s "-screen 0 1920x1080x24" <build>/app/e2e/home_figures_probe
// (the session drops the display it was given, so the display is started inside it).
// Prints, for the shown tab: the process CPU share of one core (every thread), the frames
// the window drew, the CPU per frame and the wall time of each frame's update request; the
// wall and CPU time of a whole-window repaint; the proportional set size; then the CPU
// share with the window hidden to the tray.

#include "app/e2e/e2e_app.h"

#include "app/features/auth/auth_bloc.h"
#include "app/features/servers/server_bloc.h"
#include "app/screens/home/home_screen.h"
#include "foundation/time/process_cpu_time.h"
#include "foundation/view/provider.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace zelk::e2e {
namespace {

const QString kCode = QStringLiteral("ZELK-DEMO-PREM-0001");
constexpr int kServers = 1000;

double cpuMs() { return time::processCpuSeconds() * 1e3; }

double pssMb() {
  QFile file(QStringLiteral("/proc/self/smaps_rollup"));
  if (!file.open(QIODevice::ReadOnly)) {
    return -1;
  }
  for (const auto& line : file.readAll().split('\n')) {
    if (line.startsWith("Pss:")) {
      return line.mid(4).trimmed().split(' ').first().toDouble() / 1024.0;
    }
  }
  return -1;
}

// Counts and times the window's frames. Qt paints every dirty widget of a window and
// flushes it in one update request, which goes to the top-level widget (not to its
// QWindow); the request is handed on from here, so its whole handling is timed.
class FrameCounter : public QObject {
 public:
  explicit FrameCounter(QWidget* window) : _window(window) { window->installEventFilter(this); }
  ~FrameCounter() override { _window->removeEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != _window || event->type() != QEvent::UpdateRequest || _inside) {
      return false;
    }
    _inside = true;
    QElapsedTimer timer;
    timer.start();
    QCoreApplication::sendEvent(watched, event);
    frameMs.push_back(timer.nsecsElapsed() / 1e6);
    _inside = false;
    return true;
  }

  std::vector<double> frameMs;

 private:
  QWidget* _window;
  bool _inside = false;
};

// Waits in the event loop without spinning, so the wait costs nothing of its own.
void waitMs(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Mean and 95th percentile.
std::pair<double, double> stats(std::vector<double> v) {
  if (v.empty()) {
    return {0, 0};
  }
  std::sort(v.begin(), v.end());
  double sum = 0;
  for (double x : v) {
    sum += x;
  }
  return {sum / static_cast<double>(v.size()), v[static_cast<std::size_t>(0.95 * (v.size() - 1))]};
}

struct Share {
  double cpuPercent;
  int frames;
  double cpuPerFrameMs;
  double frameMean;
  double frameP95;
};

Share measure(QWidget* window, int ms) {
  FrameCounter counter(window);
  const double c0 = cpuMs();
  QElapsedTimer wall;
  wall.start();
  waitMs(ms);
  const double used = cpuMs() - c0;
  const int frames = static_cast<int>(counter.frameMs.size());
  const auto [mean, p95] = stats(counter.frameMs);
  return {100.0 * used / static_cast<double>(wall.elapsed()), frames, frames ? used / frames : 0.0, mean, p95};
}

class HomeFiguresProbe : public E2eTest {
 protected:
  void SetUp() override {
    // Each figure as soon as it is known, for whoever watches (or profiles) the run.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ::setenv("ZELK_FAKE_SERVER_COUNT", QByteArray::number(kServers).constData(), 1);
    // The harness loads the texts and faces as the program does at its start.
    E2eTest::SetUp();
  }

  void TearDown() override {
    E2eTest::TearDown();
    ::unsetenv("ZELK_FAKE_SERVER_COUNT");
  }
};

TEST_F(HomeFiguresProbe, ShownAndHidden) {
  const int seconds = std::max(2, qEnvironmentVariableIntValue("ZELK_PROBE_SECONDS"));
  preferences().setBool(QStringLiteral("code_entered"), true);
  preferences().setBool(QStringLiteral("onboarding_complete"), true);
  startApp(1440, 900);
  auto auth = di::ServiceLocator::instance().get<auth::AuthBloc>();
  auth->add(auth::ValidateAccessCode{kCode});
  ASSERT_TRUE(waitFor([&] { return std::holds_alternative<auth::AuthAuthenticated>(auth->state()); }, 15000));
  if (waitForVisible(QStringLiteral("DesktopStartingScreen"), 3000)) {
    click(find(QStringLiteral("DesktopStartingScreen")));
  }
  ASSERT_TRUE(waitForVisible(QStringLiteral("HomeScreen"), 10000));
  auto* home = find<screens::HomeScreen>(QStringLiteral("HomeScreen"));
  auto serverBloc = view::Provider<servers::ServerBloc>::of(home);
  auto vpnBloc = view::Provider<vpn::VpnConnectionBloc>::of(home);
  ASSERT_TRUE(waitFor([&] { return serverBloc->state().servers()->size() + 10 >= kServers; }, 20000))
      << serverBloc->state().servers()->size() << " servers";
  const auto& list = *serverBloc->state().servers();
  const auto open =
      std::find_if(list.begin(), list.end(), [](const servers::Server& s) { return s.availableSlots.value_or(0) > 0; });
  ASSERT_NE(open, list.end());
  serverBloc->add(servers::SelectServer{*open});
  ASSERT_TRUE(waitFor([&] { return home->view().selected.has_value(); }));
  click(find(QStringLiteral("connectionButton")));
  ASSERT_TRUE(waitFor([&] { return std::holds_alternative<vpn::VpnConnected>(vpnBloc->state()); }, 40000));
  ASSERT_TRUE(waitForVisible(QStringLiteral("homeConnectionTimer")));
  waitMs(1500);  // the entrance, the button's bounce and the ring's first rendering are over

  std::printf("platform %s, window %dx%d, dpr %.2f, %d servers, connected, %d s per phase\n",
              qPrintable(QGuiApplication::platformName()), window()->width(), window()->height(),
              window()->devicePixelRatioF(), static_cast<int>(list.size()), seconds);

  const Share shown = measure(window(), seconds * 1000);
  std::printf(
      "home tab shown, loops running:  cpu %5.2f %% of a core | %4d frames (%.1f/s) | cpu/frame %5.2f ms | "
      "frame wall mean %5.2f p95 %5.2f ms\n",
      shown.cpuPercent, shown.frames, shown.frames / double(seconds), shown.cpuPerFrameMs, shown.frameMean,
      shown.frameP95);

  // A whole frame of the window at the loops' current values, painted and flushed at once.
  std::vector<double> wall, cpu;
  for (int i = 0; i < 120; ++i) {
    QElapsedTimer timer;
    timer.start();
    const double c0 = cpuMs();
    window()->repaint();
    cpu.push_back(cpuMs() - c0);
    wall.push_back(timer.nsecsElapsed() / 1e6);
    waitMs(16);
  }
  const auto [wallMean, wallP95] = stats(wall);
  const auto [cpuMean, cpuP95] = stats(cpu);
  std::printf("whole-window frame 1440x900:    wall mean %5.2f p95 %5.2f ms | cpu mean %5.2f p95 %5.2f ms\n", wallMean,
              wallP95, cpuMean, cpuP95);
  std::printf("pss with %d servers, home tab shown: %.1f MB\n", static_cast<int>(list.size()), pssMb());

  // Closed to the tray, as the window's close button does.
  root()->onWindowClose();
  waitMs(1000);
  const Share hidden = measure(window(), 30000);
  std::printf("window hidden, connected:        cpu %5.3f %% of a core | %d frames\n", hidden.cpuPercent,
              hidden.frames);
  window()->show();
  waitMs(500);

  vpnBloc->add(vpn::DisconnectVpn{});
  ASSERT_TRUE(waitFor([&] { return std::holds_alternative<vpn::VpnDisconnected>(vpnBloc->state()); }, 15000));
  root()->onWindowClose();
  waitMs(1000);
  const Share idle = measure(window(), 30000);
  std::printf("window hidden, disconnected:     cpu %5.3f %% of a core | %d frames\n", idle.cpuPercent, idle.frames);
}

}  // namespace
}  // namespace zelk::e2e

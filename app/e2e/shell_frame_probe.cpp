// Frame and CPU figures of the shell in a real shown window (run it under a display and a
// session with a keychain, e.g.
// `scripts/with-test-session xvfb-run -s "-screen 0 1920x1080x24" app_shell_frame_probe [seconds] [hidden seconds]`;
// the build lays the assets folder out beside it, as beside the program):
//   - the shown shell with its loops running, on each tab in turn: CPU share of one core
//     and CPU per frame;
//   - tab switches: wall time of each whole frame (all dirty widgets painted and flushed)
//     and CPU per frame;
//   - the same shell drawn into a QImage, for comparison;
//   - the window hidden to the tray: CPU share over 30 s.
// CPU is the whole process's (user + system, every thread). Figures go to stdout.
#include "app/core/di/di_initializer.h"
#include "app/core/navigation/app_shell.h"
#include "app/core/navigation/code_gate.h"
#include "app/core/navigation/main_shell.h"
#include "app/core/navigation/main_shell_navigator.h"
#include "app/application_startup.h"
#include "app/vevidad_app.h"
#include "foundation/assets/svg_asset_cache.h"
#include "foundation/animation/app_lifecycle.h"
#include "foundation/di/service_locator.h"
#include "foundation/storage/memory_preferences_store.h"
#include "foundation/view/navigator.h"
#include "foundation/time/process_cpu_time.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Times every whole frame of one window: Qt paints all dirty widgets of a window and
// flushes them in one update request.
class TimingApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    if (countPaints && recording && event->type() == QEvent::Paint) {
      QElapsedTimer timer;
      timer.start();
      const bool result = QApplication::notify(receiver, event);
      const QString name =
          QString::fromLatin1(receiver->metaObject()->className()) + QLatin1Char(' ') + receiver->objectName();
      const double ms = timer.nsecsElapsed() / 1e6;
      auto& entry = paints[name];
      ++entry.count;
      entry.ms += ms;
      if (ms > 1.0) {
        framePaints.append(QStringLiteral("%1 %2").arg(ms, 0, 'f', 1).arg(name));
      }
      return result;
    }
    if (event->type() != QEvent::UpdateRequest || receiver != watched) {
      return QApplication::notify(receiver, event);
    }
    QElapsedTimer timer;
    timer.start();
    framePaints.clear();
    const bool result = QApplication::notify(receiver, event);
    if (recording) {
      frameMs.push_back(timer.nsecsElapsed() / 1e6);
      // A slow frame, with the paints that took over a millisecond in it.
      if (countPaints && frameMs.back() > 12) {
        std::printf("    slow frame %.1f ms: %s\n", frameMs.back(), qPrintable(framePaints.join(QStringLiteral(", "))));
      }
    }
    return result;
  }

  QObject* watched = nullptr;
  bool recording = false;
  // With ZELK_PROBE_PAINTS set: the paint events of each widget during a phase, and their time.
  struct Paints {
    int count = 0;
    double ms = 0;
  };
  bool countPaints = false;
  QStringList framePaints;
  QHash<QString, Paints> paints;
  std::vector<double> frameMs;
};

// Waits in the event loop without spinning, so the wait itself costs nothing.
void waitMs(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

struct Figures {
  double cpuPercent = 0;
  double cpuPerFrameMs = 0;
  double meanFrameMs = 0;
  double p95FrameMs = 0;
  double maxFrameMs = 0;
  int frames = 0;
};

Figures measure(TimingApplication& app, int ms, const std::function<void()>& during = {}) {
  app.frameMs.clear();
  app.paints.clear();
  app.recording = true;
  const double cpu0 = zelk::time::processCpuSeconds();
  QElapsedTimer wall;
  wall.start();
  if (during) {
    during();
  }
  waitMs(ms);
  const double used = zelk::time::processCpuSeconds() - cpu0;
  const double elapsed = wall.elapsed() / 1000.0;
  app.recording = false;
  Figures f;
  f.frames = static_cast<int>(app.frameMs.size());
  f.cpuPercent = 100.0 * used / elapsed;
  f.cpuPerFrameMs = f.frames ? 1000.0 * used / f.frames : 0;
  if (f.frames) {
    auto sorted = app.frameMs;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double v : sorted) {
      sum += v;
    }
    f.meanFrameMs = sum / f.frames;
    f.p95FrameMs = sorted[static_cast<std::size_t>(0.95 * (f.frames - 1))];
    f.maxFrameMs = sorted.back();
  }
  return f;
}

// The machine's load over the last minute, as the figures depend on it (-1 where the system
// does not tell).
double loadAverage() {
#if defined(Q_OS_UNIX)
  double load[1] = {-1};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
#else
  return -1;
#endif
}

void print(const char* what, const Figures& f) {
  std::printf(
      "%-34s cpu %5.2f %% of a core | %4d frames | cpu/frame %5.2f ms | frame mean %5.2f p95 %5.2f max %5.2f ms"
      " | load %.2f\n",
      what, f.cpuPercent, f.frames, f.cpuPerFrameMs, f.meanFrameMs, f.p95FrameMs, f.maxFrameMs, loadAverage());
}

// The widgets whose paint events took longest in the last phase.
void printPaints(const TimingApplication& app) {
  if (!app.countPaints) {
    return;
  }
  std::vector<std::pair<TimingApplication::Paints, QString>> rows;
  for (auto it = app.paints.cbegin(); it != app.paints.cend(); ++it) {
    rows.emplace_back(it.value(), it.key());
  }
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first.ms > b.first.ms; });
  for (std::size_t i = 0; i < std::min<std::size_t>(rows.size(), 14); ++i) {
    std::printf("    %6d paints %8.1f ms  %s\n", rows[i].first.count, rows[i].first.ms, qPrintable(rows[i].second));
  }
}

}  // namespace

int main(int argc, char** argv) {
  TimingApplication app(argc, argv);
  app.countPaints = !qEnvironmentVariableIsEmpty("ZELK_PROBE_PAINTS");
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int hiddenSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
  using namespace zelk;
  // The assets beside the executable, found as the program finds its own: without the logo,
  // icons, texts and faces the frames would leave those drawings out.
  app::ApplicationStartup::loadTextsAndFaces(
      QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets")));

  auto preferences = std::make_shared<storage::MemoryPreferencesStore>();
  preferences->setBool(QStringLiteral("code_entered"), true);
  preferences->setBool(QStringLiteral("onboarding_complete"), true);
  // The whole container, as the screens need their holders; the engine stays idle (no native
  // plugin), and the backend is whatever ZELK_API_ORIGIN names.
  app::DependencyOptions options;
  options.core.preferences = preferences;
  QCoro::waitFor(app::configureDependencies(std::move(options)));

  QWidget window;
  window.resize(1440, 900);
  auto* root = new app::VeviDadApp(&window);
  root->setGeometry(window.rect());
  anim::AppLifecycle::instance().watchWindow(&window);
  window.show();
  app.watched = &window;
  waitMs(500);

  auto* gate = dynamic_cast<app::CodeGate*>(root->navigator()->top());
  auto* appShell = gate ? dynamic_cast<app::AppShell*>(gate->content()) : nullptr;
  if (!appShell) {
    std::fprintf(stderr, "the shell did not come up\n");
    return 1;
  }
  // Past the starting screen, as its click would.
  if (auto* starting = appShell->findChild<QWidget*>(QStringLiteral("DesktopStartingScreen"))) {
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(starting, &release);
  }
  waitMs(800);
  app::MainShell* shell = appShell->mainShell();
  if (!shell) {
    std::fprintf(stderr, "the main shell did not come up\n");
    return 1;
  }
  std::printf("platform %s, window %dx%d, dpr %.2f, %d s per phase\n", qPrintable(QGuiApplication::platformName()),
              window.width(), window.height(), window.devicePixelRatioF(), seconds);

  // The shell opens on the home tab; each other tab is shown in turn, once its switch has
  // settled, then home again. Names by the shell's tab index.
  using Tabs = app::MainShellNavigator;
  const char* const tabNames[] = {"servers", "devices", "home", "profile", "settings"};
  if (shell->currentIndex() != Tabs::kHomeTab) {
    std::fprintf(stderr, "the shell did not open on the home tab\n");
    return 1;
  }
  // ZELK_PROBE_TAB=<index or name>: that tab alone, for a profiler. Anything else is refused
  // rather than read as the first tab.
  if (const QString only = qEnvironmentVariable("ZELK_PROBE_TAB"); !only.isEmpty()) {
    bool isIndex = false;
    int tab = only.toInt(&isIndex);
    if (!isIndex) {
      tab = -1;
      for (int i = 0; i < Tabs::kTabCount; ++i) {
        if (only == QLatin1String(tabNames[i])) {
          tab = i;
        }
      }
    }
    if (tab < 0 || tab >= Tabs::kTabCount) {
      std::fprintf(stderr, "ZELK_PROBE_TAB: no tab \"%s\" (0 to %d or servers, devices, home, profile, settings)\n",
                   qPrintable(only), Tabs::kTabCount - 1);
      return 2;
    }
    shell->onNavTap(tab);
    waitMs(1500);
    print((std::string("shell shown, ") + tabNames[tab] + " tab").c_str(), measure(app, seconds * 1000));
    printPaints(app);
    return 0;
  }
  print("shell shown, home tab", measure(app, seconds * 1000));
  printPaints(app);
  for (const int tab : {Tabs::kServersTab, Tabs::kDevicesTab, Tabs::kProfileTab, Tabs::kSettingsTab}) {
    shell->onNavTap(tab);
    waitMs(1500);
    print((std::string("shell shown, ") + tabNames[tab] + " tab").c_str(), measure(app, seconds * 1000));
    printPaints(app);
  }
  shell->onNavTap(Tabs::kHomeTab);
  waitMs(1500);

  // A switch every 400 ms, round the tabs.
  int next = 0;
  QTimer switcher;
  QObject::connect(&switcher, &QTimer::timeout, [&] {
    const int tabs[] = {0, 1, 2, 3, 4};
    shell->onNavTap(tabs[next++ % 5]);
  });
  print("tab switches every 400 ms", measure(app, seconds * 1000, [&] { switcher.start(400); }));
  printPaints(app);
  switcher.stop();
  waitMs(500);

  // The old figure: the same frame drawn into an image.
  QImage image(window.size() * window.devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(window.devicePixelRatioF());
  const int renders = 60;
  const double cpu0 = zelk::time::processCpuSeconds();
  QElapsedTimer wall;
  wall.start();
  for (int i = 0; i < renders; ++i) {
    QPainter painter(&image);
    window.render(&painter);
  }
  std::printf("%-34s wall %5.2f ms | cpu %5.2f ms per frame\n", "same shell into a QImage",
              wall.nsecsElapsed() / 1e6 / renders, 1000.0 * (zelk::time::processCpuSeconds() - cpu0) / renders);

  root->onWindowClose();
  waitMs(1000);
  print("hidden to the tray", measure(app, hiddenSeconds * 1000));
  printPaints(app);
  // Pictures the shell asked for and did not find would leave drawings out of the figures.
  std::printf("asset pictures missing: %d\n", assets::SvgAssetCache::instance().reportedFailures());
  return 0;
}

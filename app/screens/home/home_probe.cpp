// Cost of the home tab in a real shown window: `home_probe [shown|hidden] [seconds] [servers]`.
// Prints the process CPU over the run, the frames the circle drew, the CPU per frame and
// the proportional set size with `servers` servers held in a server list.
#include "app/core/theme/zelk_fonts.h"
#include "app/core/widgets/background/animated_background.h"
#include "app/features/servers/server_bloc.h"
#include "app/screens/home/home_central_circle.h"
#include "app/screens/home/home_connection_button.h"
#include "app/screens/home/home_screen.h"
#include "foundation/animation/app_lifecycle.h"
#include "foundation/time/process_cpu_time.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// For a line such as "Pss:   51200 kB", mid(4) drops the key, trimmed() leaves "51200 kB" and the
// first token gives 51200. An unopened file or a missing line gives -1, which the report prints as
// -0.0 MB.
long pssKb() {
  QFile file(QStringLiteral("/proc/self/smaps_rollup"));
  if (!file.open(QIODevice::ReadOnly)) {
    return -1;
  }
  for (const auto& line : file.readAll().split('\n')) {
    // The colon is part of the match, so longer keys that start the same way, such as "Pss_Anon:",
    // are passed over.
    if (line.startsWith("Pss:")) {
      return line.mid(4).trimmed().split(' ').first().toLong();
    }
  }
  return -1;
}

// Counts events as a filter without taking part in them. One instance watches both the window and
// the ring, so count adds up the paints of the two, while flushes counts UpdateRequest, which Qt
// sends to the top-level window.
class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++count;
    } else if (event->type() == QEvent::UpdateRequest) {
      ++flushes;
    }
    // Returning false hands the event on to its receiver; true would swallow the paints and change
    // the very cost being measured.
    return false;
  }
  int count = 0;
  int flushes = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool hidden = argc > 1 && QByteArray(argv[1]) == "hidden";
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
  const int serverCount = argc > 3 ? std::atoi(argv[3]) : 1000;
  using namespace zelk;
  ui::ZelkFonts::registerFonts();

  std::vector<servers::Server> list;
  for (int i = 0; i < serverCount; ++i) {
    servers::Server s;
    s.id = QStringLiteral("worker-%1").arg(i);
    s.country = QStringLiteral("DE");
    s.countryCode = QStringLiteral("DE");
    s.city = QStringLiteral("City %1").arg(i);
    // Latencies run from 10 to 209 and then start over: server 199 gets 209, server 200 gets 10.
    s.latency = 10 + i % 200;
    s.publicIp = QStringLiteral("203.0.113.%1").arg(i % 250);
    list.push_back(s);
  }
  const servers::ServerState serverState =
      servers::ServerState(list.front())
          .copyWith(std::make_shared<const std::vector<servers::Server>>(std::move(list)));

  auto* home = new screens::HomeScreen;
  ui::AnimatedZelkBackground window(ui::AnimatedBackgroundConfig::desktop(), home);
  window.resize(1440, 900);
  anim::AppLifecycle::instance().watchWindow(&window);
  window.show();
  vpn::VpnConnected up;
  up.server = serverState.selectedServer().value();
  up.sessionId = QStringLiteral("s");
  up.assignedIp = QStringLiteral("10.8.0.2");
  // No state holders are provided in this program, so the states are pushed by hand. The screen's
  // own rebuild does nothing without both holders and leaves this view in place.
  home->showStates(up, serverState);
  // "bare": the background alone, to tell its share from the home tab's.
  const QByteArray variant = argc > 4 ? QByteArray(argv[4]) : QByteArray();
  if (variant == "bare") {
    home->hide();
  } else if (variant == "noring") {
    home->circle()->findChild<QWidget*>(QStringLiteral("centralCircleRing"))->hide();
  } else if (variant == "noemblem") {
    home->circle()->emblem()->hide();
  } else if (variant == "nobutton") {
    home->button()->hide();
  } else if (variant == "norow") {
    home->selector()->hide();
    home->pingButton()->hide();
  } else if (variant == "notimer") {
    // showStates makes these two widgets for a connected state, so the variants have to be applied
    // after that call.
    home->timer()->hide();
    home->ipRow()->hide();
  } else if (variant == "nocircle") {
    home->circle()->hide();
  }

  PaintCounter frames;
  window.installEventFilter(&frames);
  home->circle()->findChild<QWidget*>(QStringLiteral("centralCircleRing"))->installEventFilter(&frames);
  double start = 0;
  // The wait outlasts the screen's 600 ms entrance and 500 ms address fade, so the run measures
  // the steady state. After hiding, another 500 ms pass before counting starts: with the default
  // 10 s the sample covers roughly second 2 to second 12.
  QTimer::singleShot(1500, [&] {
    if (hidden) {
      window.hide();
    }
    QTimer::singleShot(500, [&] {
      start = zelk::time::processCpuSeconds();
      // Paints from the start-up and from hiding the window are dropped here, so the counts cover
      // the same span as the CPU time.
      frames.count = 0;
      frames.flushes = 0;
      QTimer::singleShot(seconds * 1000, [&] {
        const double used = zelk::time::processCpuSeconds() - start;
        // With 0.5 s of CPU over 10 s and 600 window repaints this prints 5.00 % and 0.83 ms per
        // frame. A hidden window may not repaint at all, hence the test for zero before the
        // division.
        std::printf(
            "%s: cpu %.3f s over %d s = %.2f %% of one core; %d paints (%.1f/s), %d window repaints (%.1f/s), "
            "%.2f ms cpu per frame; "
            "pss %.1f MB with %d servers\n",
            hidden ? "hidden" : "shown", used, seconds, 100.0 * used / seconds, frames.count,
            frames.count / double(seconds), frames.flushes, frames.flushes / double(seconds),
            frames.flushes ? 1000.0 * used / frames.flushes : 0.0, pssKb() / 1024.0, serverCount);
        app.quit();
      });
    });
  });
  return app.exec();
}

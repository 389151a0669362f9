// The desktop devices tab on the moving background, on a real shown window at 1440 by 900, left
// alone for a while on the real clock: the radar's steps, the dots and the background's own
// steps, as the devices tab of the real program runs them. The figures: the process's CPU time
// as a share of one core, the window's paints a second, and the wall time of the paints in
// which the background moved (the whole window) and of the others (the radar's bands, the dots).
//   devices_frame_benchmark [seconds]      (run under a display, e.g. xvfb-run)
// ZELK_BENCH_STILL=1 holds the background still, so that every paint is the radar's and the
// dots' own; ZELK_BENCH_BREAKDOWN=1 prints each widget's share of the paints.

#include "app/core/theme/zelk_fonts.h"
#include "app/core/widgets/background/animated_background.h"
#include "app/features/devices/device_bloc.h"
#include "app/screens/desktop/desktop_devices_layout.h"
#include "foundation/assets/asset_bundle.h"
#include "foundation/i18n/translator.h"
#include "foundation/time/process_cpu_time.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPaintEvent>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace zelk;

// Another device and this one.
class Devices final : public devices::DeviceRepository {
 public:
  QCoro::Task<devices::DevicesInfo> fetchDevices() override {
    const QList<devices::Device> list{
        {QStringLiteral("a"), QStringLiteral("Laptop"), QStringLiteral("IP: 192.0.2.1"), false},
        {QStringLiteral("b"), QStringLiteral("This device"), QStringLiteral("IP: 192.0.2.2"), true}};
    co_return devices::DevicesInfo{list, static_cast<int>(list.size())};
  }
  QCoro::Task<> disconnectDevice(QString) override { co_return; }
};

// Times each whole paint of the window, and tells those in which the background painted the whole window.
class TimingApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    if (receiver == watched && event->type() == QEvent::Paint) {
      const QRegion& r = static_cast<QPaintEvent*>(event)->region();
      wholeWindow = r.boundingRect().size() == watched->size();
      inWhole = wholeWindow;
    }
    if (event->type() == QEvent::Paint && getenv("ZELK_BENCH_BREAKDOWN") && watched) {
      QElapsedTimer t;
      t.start();
      const bool r = QApplication::notify(receiver, event);
      auto& slot =
          (inWhole
               ? whole
               : part)[receiver->metaObject()->className() + std::string(" ") + receiver->objectName().toStdString()];
      slot.first += static_cast<double>(t.nsecsElapsed()) / 1e6;
      slot.second += 1;
      return r;
    }
    if (event->type() != QEvent::UpdateRequest || receiver != watched) {
      return QApplication::notify(receiver, event);
    }
    wholeWindow = false;
    QElapsedTimer timer;
    timer.start();
    const bool result = QApplication::notify(receiver, event);
    (wholeWindow ? wholeMs : partMs).push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    inWhole = false;
    return result;
  }

  QWidget* watched = nullptr;
  bool wholeWindow = false;
  bool inWhole = false;
  std::map<std::string, std::pair<double, int>> whole, part;
  std::vector<double> wholeMs, partMs;
};

void waitFor(qint64 ms) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(ms), Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

double mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("ZELK_ASSET_ROOT")) {
    qputenv("ZELK_ASSET_ROOT", ZELK_BUILD_ROOT);
  }
  TimingApplication app(argc, argv);
  ui::ZelkFonts::registerFonts();
  i18n::Translator::instance().load(assets::AssetBundle::filePath(QStringLiteral("assets/translations")));
  // The benchmark runner passes its own options; only a plain number is a duration.
  const int seconds = argc > 1 && argv[1][0] != '-' ? std::max(1, std::atoi(argv[1])) : 10;

  auto bloc = std::make_shared<devices::DeviceBloc>(std::make_shared<Devices>());
  bloc->add(devices::LoadDevices{});
  ui::AnimatedBackgroundConfig config = ui::AnimatedBackgroundConfig::desktop();
  if (getenv("ZELK_BENCH_STILL")) {
    config.orbitX = config.orbitY = 0;
  }
  ui::AnimatedZelkBackground window(config);
  window.resize(1440, 900);
  auto* layout = new screens::DesktopDevicesLayout(bloc, &window);
  layout->setGeometry(80, 0, 1360, 900);
  window.show();
  QElapsedTimer exposing;
  exposing.start();
  while (!(window.windowHandle() && window.windowHandle()->isExposed()) && exposing.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  waitFor(1000);
  app.watched = &window;
  app.wholeMs.clear();
  app.partMs.clear();
  const double cpu0 = time::processCpuSeconds();
  QElapsedTimer wall;
  wall.start();
  waitFor(seconds * 1000LL);
  const double cpu = time::processCpuSeconds() - cpu0;
  const double elapsed = static_cast<double>(wall.elapsed()) / 1e3;
  std::printf(
      "devices tab 1440x900 on the moving background, %.0f s: CPU %.2f %% of a core; %.1f paints/s of the whole "
      "window (%.2f ms each), %.1f paints/s of parts (%.2f ms each)\n",
      elapsed, 100 * cpu / elapsed, static_cast<double>(app.wholeMs.size()) / elapsed, mean(app.wholeMs),
      static_cast<double>(app.partMs.size()) / elapsed, mean(app.partMs));
  for (auto* m : {&app.whole, &app.part}) {
    std::printf("%s\n", m == &app.whole ? "whole frames:" : "partial frames:");
    for (auto& [k, v] : *m)
      std::printf("  %-50s %8.3f ms total, %5d paints, %.3f ms each\n", k.c_str(), v.first, v.second,
                  v.first / v.second);
  }
  bloc->close();
  return 0;
}

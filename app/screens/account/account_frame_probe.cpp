// Frame and CPU figures of the offer pages in a real shown window (run it under a display,
// e.g. `xvfb-run -s "-screen 0 1920x1080x24" account_frame_probe`): each page shown with its
// loops running for a few seconds, then with the application paused, then painted anew whole. CPU is the whole
// process's (user + system). Figures go to stdout.
#include "app/core/theme/zelk_fonts.h"
#include "app/features/subscription_display/subscription_bloc.h"
#include "app/screens/account/payment_screen.h"
#include "app/screens/account/premium_screen.h"
#include "app/screens/account/premium_tariff_screen.h"
#include "foundation/animation/app_lifecycle.h"
#include "foundation/i18n/translator.h"
#include "foundation/time/process_cpu_time.h"
#include "foundation/view/provider.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Counts the window's frames: Qt paints every dirty widget of a window in one update request.
class FrameCounter : public QObject {
 public:
  int frames = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest) {
      ++frames;
    }
    return false;
  }
};

void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void measure(const char* name, QSize size, const std::function<QWidget*()>& make) {
  QWidget window;
  window.resize(size);
  zelk::view::Provider<zelk::plans::SubscriptionBloc>::create(&window, [] {
    auto bloc =
        std::make_shared<zelk::plans::SubscriptionBloc>(std::make_shared<zelk::plans::MockSubscriptionRepository>());
    bloc->add(zelk::plans::LoadPlans{});
    bloc->add(zelk::plans::LoadFeatures{});
    return bloc;
  });
  QWidget* page = make();
  page->setParent(&window);
  page->setGeometry(window.rect());
  FrameCounter counter;
  window.installEventFilter(&counter);
  window.show();
  spin(2500);  // entrances over, the first wave past
  for (const bool paused : {false, true}) {
    zelk::anim::AppLifecycle::instance().setState(paused ? zelk::anim::AppLifecycleState::Paused
                                                         : zelk::anim::AppLifecycleState::Resumed);
    spin(200);
    counter.frames = 0;
    const double cpu = zelk::time::processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    spin(4000);
    const double seconds = wall.elapsed() / 1000.0;
    const double used = zelk::time::processCpuSeconds() - cpu;
    std::printf("%-16s %-8s %6.1f frames/s  CPU %5.1f %% of a core  %6.2f ms CPU per frame\n", name,
                paused ? "paused" : "running", counter.frames / seconds, 100 * used / seconds,
                counter.frames ? 1000 * used / counter.frames : 0.0);
  }
  zelk::anim::AppLifecycle::instance().setState(zelk::anim::AppLifecycleState::Resumed);
  // What one frame of a slide over the page costs: the whole page painted anew.
  const int kRepaints = qEnvironmentVariableIntValue("ZELK_PROBE_REPAINTS") > 0
                            ? qEnvironmentVariableIntValue("ZELK_PROBE_REPAINTS")
                            : 20;
  counter.frames = 0;
  const double cpu = zelk::time::processCpuSeconds();
  for (int i = 0; i < kRepaints; ++i) {
    for (QWidget* w : page->findChildren<QWidget*>()) {
      w->update();
    }
    page->update();
    QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest);
  }
  std::printf("%-16s %-8s %6.2f ms CPU per whole repaint (%d frames)\n", name, "repaint",
              1000 * (zelk::time::processCpuSeconds() - cpu) / kRepaints, counter.frames);
  zelk::view::disposeProviders(&window);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zelk::i18n::Translator::instance().load(QStringLiteral(ZELK_SOURCE_ROOT "/assets/translations"));
  zelk::ui::ZelkFonts::registerFonts();
  zelk::ui::ZelkFonts::applyThemeFamily();
  const QSize phone(393, 852);
  const QSize desktop(1440, 900);
  // One page's name as the argument measures only that page.
  const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  const auto measure = [&](const char* name, QSize size, const std::function<QWidget*()>& make) {
    if (only.isEmpty() || only == QLatin1String(name)) {
      ::measure(name, size, make);
    }
  };
  measure("premium", phone, [] { return new zelk::screens::PremiumScreen({}, true); });
  measure("premium tariff", phone, [] { return new zelk::screens::PremiumTariffScreen({}, true); });
  measure("payment", phone, [] { return new zelk::screens::PaymentScreen({}, true); });
  measure("desktop tariff", desktop, [] { return new zelk::screens::PremiumTariffScreen({}, false); });
  measure("payment desktop", desktop, [] { return new zelk::screens::PaymentScreen({}, true); });
  return 0;
}

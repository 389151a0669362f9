#include "app/startup_sequence.h"

#include "app/core/services/logger.h"

#include <QDebug>

#include <exception>

namespace zelk::app {

QCoro::Task<> StartupSequence::run(StartupSteps& steps) {
  try {
    co_await runSteps(steps);
  } catch (const std::exception& error) {
    Logger::error(QStringLiteral("Start-up stopped"), QString::fromUtf8(error.what()));
  } catch (...) {
    Logger::error(QStringLiteral("Start-up stopped"), QStringLiteral("unknown error"));
  }
}

QCoro::Task<> StartupSequence::runSteps(StartupSteps& steps) {
  steps.initLocalization();
  co_await steps.initCachedLocale();
  steps.initWindowManager();
  const QSizeF size = steps.initialWindowSize();
  co_await steps.prepareWindow(size);
  steps.startAfterReady();
  steps.installBlocObserver();
  co_await steps.configureDependencies();
  steps.startOrphanedSessionCleanup();
  co_await steps.sanitizeSettings();
  co_await steps.initTvDetection();

  qDebug().noquote() << "main(): Adding CheckAuthStatus event (non-blocking)";
  steps.addCheckAuthStatus();

  // The secure store is held until the first frame (no step before it may wait for the
  // store): the route's read starts now, goes on once the frame is drawn and while the faces
  // are read; the view tree needs all three.
  auto routeRead = steps.determineInitialRoute();
  co_await steps.firstFrameShown();
  steps.initFonts();
  const QString route = co_await std::move(routeRead);
  qDebug().noquote() << "main(): Initial route: " + route;

  steps.startViewTree();
  steps.subscribeTrayToBridge();
  co_await steps.setupTray();
  steps.bindTrayToVpnStatus();
}

}  // namespace zelk::app

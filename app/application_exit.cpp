#include "app/application_exit.h"

#include "app/core/services/logger.h"
#include "app/features/vpn/bloc/vpn_connection_bloc.h"
#include "foundation/di/service_locator.h"
#include "foundation/window/window_manager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>
#include <QWidget>

#include <exception>

namespace zelk::app {

ApplicationExit::ApplicationExit(Shutdown shutdown, QObject* parent)
    : QObject(parent), _shutdown(std::move(shutdown)) {}

void ApplicationExit::quit() {
  if (_quitting) {
    return;
  }
  _quitting = true;
  qDebug().noquote() << "Quitting: stopping the VPN engine";
  // Whichever comes first: the engine is done, or the limit is reached.
  QTimer::singleShot(_limit, this, [this] {
    if (!_done) {
      qDebug().noquote() << "Quitting: the VPN engine did not stop in time";
    }
    _finish();
  });
  if (_shutdown) {
    QCoro::connect(_shutdown(), this, [this] { _finish(); });
  } else {
    _finish();
  }
}

void ApplicationExit::_finish() {
  if (_done) {
    return;
  }
  _done = true;
  auto* app = QCoreApplication::instance();
  QWidget* window = _windows ? _windows->window() : nullptr;
  if (window) {
    // The window goes with the next turn of the loop, and the pages closed with it answer
    // their callers from the loop after that: the loop ends only then, so none is left waiting.
    QObject::connect(window, &QObject::destroyed, app,
                     [app] { QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection); });
    QTimer::singleShot(kWindowDeletionLimit, app, &QCoreApplication::quit);
    _windows->setPreventClose(false);
    _windows->destroy();
  } else if (_windows) {
    _windows->setPreventClose(false);
  }
  Q_EMIT finished();
  if (!window) {
    QCoreApplication::quit();
  }
}

QCoro::Task<> ApplicationExit::engineShutdown() {
  auto& container = di::ServiceLocator::instance();
  if (!container.isRegistered<vpn::VpnConnectionBloc>()) {
    co_return;
  }
  try {
    co_await container.get<vpn::VpnConnectionBloc>()->shutdown();
  } catch (const std::exception& error) {
    Logger::error(QStringLiteral("Failed to stop the VPN engine"), QString::fromUtf8(error.what()));
  }
}

}  // namespace zelk::app

#include "app/application_exit.h"

#include "app/core/services/logger.h"
#include "app/features/vpn/bloc/vpn_connection_bloc.h"
#include "foundation/di/service_locator.h"
#include "foundation/window/window_manager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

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
  if (_windows) {
    _windows->setPreventClose(false);
    _windows->destroy();
  }
  Q_EMIT finished();
  QCoreApplication::quit();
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

#include "app/startup_sequence.h"

#include "app/core/di/di_initializer.h"
#include "app/core/services/logger.h"
#include "app/core/services/session_registry_service.h"
#include "app/features/auth/auth_bloc.h"
#include "app/features/servers/localization_service.h"
#include "app/features/vpn/bloc/vpn_connection_bloc.h"
#include "app/initial_route.h"
#include "app/settings_sanitizer.h"
#include "app/tv_detection_service.h"
#include "foundation/di/service_locator.h"
#include "foundation/storage/preferences_store.h"
#include "foundation/storage/secure_store.h"
#include "foundation/time/clock.h"

#include <QDebug>

#include <exception>

namespace zelk::app {

StartupSequence::StartupSequence(std::shared_ptr<storage::PreferencesStore> preferences)
    : _preferences(std::move(preferences)) {}

QCoro::Task<> StartupSequence::run() {
  try {
    co_await _runSteps();
  } catch (const std::exception& error) {
    Logger::error(QStringLiteral("Start-up stopped"), QString::fromUtf8(error.what()));
  } catch (...) {
    Logger::error(QStringLiteral("Start-up stopped"), QStringLiteral("unknown error"));
  }
}

QCoro::Task<> StartupSequence::_runSteps() {
  co_await servers::LocalizationService::initCachedLocale(*_preferences);

  DependencyOptions options;
  options.core.preferences = _preferences;
  co_await configureDependencies(std::move(options));

  auto& container = di::ServiceLocator::instance();
  container.get<SessionRegistryService>()->cleanupOrphanedSessionsAsync();
  co_await SettingsSanitizer::sanitize();
  co_await TvDetectionService::initialize();

  qDebug().noquote() << "main(): Adding CheckAuthStatus event (non-blocking)";
  container.get<auth::AuthBloc>()->add(auth::CheckAuthStatus{});

  const QString route =
      co_await InitialRoute::determine(*container.get<storage::SecureStore>(), time::Clock::global().now());
  qDebug().noquote() << "main(): Initial route: " + route;
}

QCoro::Task<> StartupSequence::shutdown() {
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

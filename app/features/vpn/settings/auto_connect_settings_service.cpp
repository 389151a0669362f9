/*
 * Reads one boolean from the preferences store. The coroutine contains no co_await, so the read
 * itself runs without suspending.
 */
#include "app/features/vpn/settings/auto_connect_settings_service.h"

#include "app/core/services/logger.h"

#include <exception>

namespace zelk::vpn {

AutoConnectSettingsService::AutoConnectSettingsService(std::shared_ptr<storage::PreferencesStore> preferences)
    : _preferences(std::move(preferences)) {}

QCoro::Task<bool> AutoConnectSettingsService::getAutoConnect() const {
  // Keeps its false when getBool throws, so the handler only has to log.
  bool enabled = false;
  try {
    enabled = _preferences->getBool(QStringLiteral("auto_connect_enabled")).value_or(false);
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("Failed to load auto-connect setting"), QString::fromUtf8(error.what()));
  }
  co_return enabled;
}

}  // namespace zelk::vpn

/*
 * Keeps one boolean as text in the secure store. A read of an absent key also writes, so a later
 * read finds a stored value; both steps share one try block, and an error from either is logged
 * and gives false. A save reports its error to the caller instead.
 */
#include "app/features/vpn/settings/kill_switch_settings_service.h"

#include "app/core/services/logger.h"

#include <exception>

namespace zelk::vpn {

namespace {
const QString kKey = QStringLiteral("kill_switch_enabled");
}

KillSwitchSettingsService::KillSwitchSettingsService(std::shared_ptr<storage::SecureStore> secureStore)
    : _secureStore(std::move(secureStore)) {}

QCoro::Task<bool> KillSwitchSettingsService::getKillSwitchEnabled() {
  // Holds the store across both suspensions, so the service may be destroyed in between.
  auto store = _secureStore;
  try {
    const auto stored = co_await store->read(kKey);
    if (!stored) {
      // A never-stored setting is stored as off; a failure here is a failed read.
      co_await store->write(kKey, QStringLiteral("false"));
      co_return false;
    }
    co_return stored->toLower() == QLatin1String("true");
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("Failed to read kill switch setting"), QString::fromUtf8(error.what()));
  }
  co_return false;
}

QCoro::Task<bool> KillSwitchSettingsService::isKillSwitchEnabled() { return getKillSwitchEnabled(); }

// Hands over a copy of the pointer; the static coroutine then has no need of the service object
// while it is suspended.
QCoro::Task<> KillSwitchSettingsService::setKillSwitchEnabled(bool enabled) { return _write(_secureStore, enabled); }

QCoro::Task<> KillSwitchSettingsService::_write(std::shared_ptr<storage::SecureStore> store, bool enabled) {
  try {
    co_await store->write(kKey, enabled ? QStringLiteral("true") : QStringLiteral("false"));
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("Failed to save kill switch setting"), QString::fromUtf8(error.what()));
    throw;
  }
}

}  // namespace zelk::vpn

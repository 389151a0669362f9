/*
 * Keeps one boolean as text in the secure store. A read has three outcomes: an absent key gives
 * true, a stored text is compared with "true", and a thrown error is logged and gives false. A
 * save writes lower-case text that the read's comparison accepts.
 */
#include "app/features/vpn/settings/anti_blocking_settings_service.h"

#include "app/core/services/logger.h"

#include <exception>

namespace zelk::vpn {

namespace {
const QString kKey = QStringLiteral("anti_blocking_enabled");
}

AntiBlockingSettingsService::AntiBlockingSettingsService(std::shared_ptr<storage::SecureStore> secureStore)
    : _secureStore(std::move(secureStore)) {}

QCoro::Task<bool> AntiBlockingSettingsService::getAntiBlockingEnabled() {
  // The coroutine's own reference keeps the store alive while the read is suspended, even if the
  // service is destroyed meanwhile.
  auto store = _secureStore;
  try {
    const auto stored = co_await store->read(kKey);
    if (!stored) {
      co_return true;
    }
    co_return stored->toLower() == QLatin1String("true");
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("Failed to read anti-blocking setting"), QString::fromUtf8(error.what()));
  }
  co_return false;
}

QCoro::Task<> AntiBlockingSettingsService::setAntiBlockingEnabled(bool enabled) {
  auto store = _secureStore;
  try {
    co_await store->write(kKey, enabled ? QStringLiteral("true") : QStringLiteral("false"));
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("Failed to save anti-blocking setting"), QString::fromUtf8(error.what()));
    throw;
  }
}

}  // namespace zelk::vpn

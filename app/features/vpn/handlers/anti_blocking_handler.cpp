/*
 * Answers whether a connect asks for anti-blocking, taking the settings service from the container
 * when none was passed in.
 */
#include "app/features/vpn/handlers/anti_blocking_handler.h"

#include "foundation/di/service_locator.h"

namespace zelk::vpn {

QCoro::Task<bool> AntiBlockingHandler::isAntiBlockingActive() {
  if (!_settings) {
    _settings = di::ServiceLocator::instance().get<AntiBlockingSettingsService>();
  }
  // The local copy keeps the service alive while the coroutine is suspended.
  const auto settings = _settings;
  co_return co_await settings->getAntiBlockingEnabled();
}

}  // namespace zelk::vpn

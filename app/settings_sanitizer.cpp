/*
 * Loads the stored multi-hop selection and clears it when it is valid. The task version finds the
 * repository in the service locator and hands it to the synchronous one, which does the work.
 */
#include "app/settings_sanitizer.h"

#include "app/core/services/logger.h"
#include "app/features/multihop/multihop_repository.h"
#include "foundation/di/service_locator.h"

#include <exception>

namespace zelk::app {
namespace {

void logFailure(const QString& error) {
  Logger::error(QStringLiteral("[SettingsSanitizer] Failed to sanitize settings: ") + error);
}

}  // namespace

void SettingsSanitizer::sanitize(multihop::MultihopRepository& repository) {
  try {
    if (repository.load().isValid()) {
      repository.clear();
    }
  } catch (const std::exception& error) {
    logFailure(QString::fromUtf8(error.what()));
  } catch (...) {
    logFailure(QStringLiteral("unknown error"));
  }
}

QCoro::Task<> SettingsSanitizer::sanitize() {
  try {
    // The lookup is inside the try as well, so a std::exception from the locator is logged instead
    // of reaching the awaiting code.
    auto repository = di::ServiceLocator::instance().get<multihop::MultihopRepository>();
    sanitize(*repository);
  } catch (const std::exception& error) {
    logFailure(QString::fromUtf8(error.what()));
  }
  co_return;
}

}  // namespace zelk::app

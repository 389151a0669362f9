/*
 * Holds the language in one process-wide string, which each init call replaces and the getter
 * returns as a copy; before the first init the getter gives "en".
 */
#include "app/features/servers/localization_service.h"

#include "app/core/services/logger.h"
#include "foundation/storage/preferences_store.h"

#include <exception>

namespace zelk::servers {

namespace {
const QString kLanguageKey = QStringLiteral("app_language");
const QString kDefaultLocale = QStringLiteral("en");

QString& cached() {
  static QString locale = kDefaultLocale;
  return locale;
}
}  // namespace

// A plain function, not a coroutine: the store is used only before the return, so it need not
// outlive the task.
QCoro::Task<> LocalizationService::initCachedLocale(const storage::PreferencesStore& preferences) {
  // The store answers synchronously, so the read is done before the task is handed back.
  try {
    cached() = preferences.getString(kLanguageKey).value_or(kDefaultLocale);
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("Failed to read the cached language"), QString::fromUtf8(error.what()));
    cached() = kDefaultLocale;
  }
  return []() -> QCoro::Task<> { co_return; }();
}

QString LocalizationService::cachedLocale() { return cached(); }

}  // namespace zelk::servers

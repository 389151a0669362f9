#pragma once

#include <QCoroTask>
#include <QString>

namespace zelk::storage {
class PreferencesStore;
}

namespace zelk::servers {

// The language of the country names, read once at start-up. Nothing updates it while the
// application runs, so a preference written later takes effect at the next start.
class LocalizationService {
 public:
  // Caches the preference "app_language", "en" when it is absent or unreadable.
  static QCoro::Task<> initCachedLocale(const storage::PreferencesStore& preferences);

  [[nodiscard]] static QString cachedLocale();

  LocalizationService() = delete;
};

}  // namespace zelk::servers

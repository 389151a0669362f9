#pragma once

#include <QString>

namespace zelk::storage {
class PreferencesStore;
}

namespace zelk::app {

// The nine texts the tray menu shows.
struct TrayStrings {
  QString connect;
  QString disconnect;
  QString openApp;
  QString quit;
  QString signInToConnect;
  QString selectLocation;
  QString connectToVpn;
  QString disconnectFromVpn;
  QString notConnected;

  bool operator==(const TrayStrings&) const = default;
};

// The tray's own two-language table, chosen by the preference "app_language" and read anew
// at every call (the screens' translations are separate).
class TrayLocalization {
 public:
  static inline const QString kLanguageKey = QStringLiteral("app_language");
  static inline const QString kDefaultLanguage = QStringLiteral("en");

  // The stored language, "en" when none is stored.
  [[nodiscard]] static QString locale(const storage::PreferencesStore& preferences);
  // The language's table, or the English one for a language the table lacks.
  [[nodiscard]] static TrayStrings stringsFor(const QString& language);
  // The language's entry, else the English one, else the key itself.
  [[nodiscard]] static QString textFor(const QString& language, const QString& key);

  // The same with the language stored in the container's preferences (English without them).
  [[nodiscard]] static TrayStrings getAll();
  [[nodiscard]] static QString get(const QString& key);

  TrayLocalization() = delete;
};

}  // namespace zelk::app

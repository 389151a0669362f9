/*
 * Looks up the tray's texts in a table built into the program. The language comes from the
 * preferences, through the service container for getAll() and get(), and is read again on each
 * call, so a changed setting takes effect at the next one. An unknown language falls back to
 * English, here rather than where the preference is read.
 */
#include "app/tray/tray_localization.h"

#include "foundation/di/service_locator.h"
#include "foundation/storage/lenient_preferences.h"
#include "foundation/storage/preferences_store.h"

#include <map>

namespace zelk::app {

namespace {

using Table = std::map<QString, std::map<QString, QString>>;

// Built on the first call and kept until the program ends, so references into it stay valid. Each
// language needs all nine keys that stringsFor() reads; "connecting" and "disconnecting" are
// reached through textFor() only.
const Table& translations() {
  // The dash is U+2014 with a space either side; these two end in three full stops.
  static const Table table = {
      {QStringLiteral("en"),
       {{QStringLiteral("connect"), QStringLiteral("Connect")},
        {QStringLiteral("disconnect"), QStringLiteral("Disconnect")},
        {QStringLiteral("open_app"), QStringLiteral("Open App")},
        {QStringLiteral("quit"), QStringLiteral("Quit ZELK VPN")},
        {QStringLiteral("sign_in_to_connect"), QStringLiteral("Sign in to connect")},
        {QStringLiteral("select_location"), QStringLiteral("Select a location in the app")},
        {QStringLiteral("connect_to_vpn"), QStringLiteral("Connect to VPN")},
        {QStringLiteral("disconnect_from_vpn"), QStringLiteral("Disconnect from VPN")},
        {QStringLiteral("not_connected"), QStringLiteral("Not connected")},
        {QStringLiteral("connecting"), QStringLiteral("ZELK VPN \u2014 Connecting...")},
        {QStringLiteral("disconnecting"), QStringLiteral("ZELK VPN \u2014 Disconnecting...")}}},
      {QStringLiteral("ru"),
       {{QStringLiteral("connect"), QStringLiteral("Подключить")},
        {QStringLiteral("disconnect"), QStringLiteral("Отключить")},
        {QStringLiteral("open_app"), QStringLiteral("Открыть")},
        {QStringLiteral("quit"), QStringLiteral("Выйти из ZELK VPN")},
        {QStringLiteral("sign_in_to_connect"), QStringLiteral("Войдите для подключения")},
        {QStringLiteral("select_location"), QStringLiteral("Выберите локацию в приложении")},
        {QStringLiteral("connect_to_vpn"), QStringLiteral("Подключиться к VPN")},
        {QStringLiteral("disconnect_from_vpn"), QStringLiteral("Отключиться от VPN")},
        {QStringLiteral("not_connected"), QStringLiteral("Не подключено")},
        {QStringLiteral("connecting"), QStringLiteral("ZELK VPN \u2014 Подключение...")},
        {QStringLiteral("disconnecting"), QStringLiteral("ZELK VPN \u2014 Отключение...")}}},
  };
  return table;
}

QString containerLocale() {
  auto& container = di::ServiceLocator::instance();
  // Checked first so that texts can be had before the preferences are registered.
  if (!container.isRegistered<storage::PreferencesStore>()) {
    return TrayLocalization::kDefaultLanguage;
  }
  return TrayLocalization::locale(*container.get<storage::PreferencesStore>());
}

}  // namespace

QString TrayLocalization::locale(const storage::PreferencesStore& preferences) {
  // The stored value is returned as it is, even when the table has no such language.
  return storage::LenientPreferences(preferences).getString(kLanguageKey).value_or(kDefaultLanguage);
}

TrayStrings TrayLocalization::stringsFor(const QString& language) {
  const auto& table = translations();
  const auto found = table.find(language);
  const auto& texts = found != table.end() ? found->second : table.at(kDefaultLanguage);
  // at() throws on a missing key, so a key left out of one language fails there instead of showing
  // an empty text.
  auto text = [&texts](const char* key) { return texts.at(QString::fromLatin1(key)); };
  // Filled by position, and every member is a QString, so the order must follow the struct: a swap
  // would compile and mislabel the menu.
  return TrayStrings{text("connect"),        text("disconnect"),          text("open_app"),
                     text("quit"),           text("sign_in_to_connect"),  text("select_location"),
                     text("connect_to_vpn"), text("disconnect_from_vpn"), text("not_connected")};
}

QString TrayLocalization::textFor(const QString& language, const QString& key) {
  const auto& table = translations();
  // For "de" and "quit" the first pass finds no table and the second gives "Quit ZELK VPN". An
  // unknown key fails both passes and comes back unchanged.
  for (const auto& name : {language, kDefaultLanguage}) {
    const auto texts = table.find(name);
    if (texts == table.end()) {
      continue;
    }
    const auto text = texts->second.find(key);
    if (text != texts->second.end()) {
      return text->second;
    }
  }
  return key;
}

TrayStrings TrayLocalization::getAll() { return stringsFor(containerLocale()); }

QString TrayLocalization::get(const QString& key) { return textFor(containerLocale(), key); }

}  // namespace zelk::app

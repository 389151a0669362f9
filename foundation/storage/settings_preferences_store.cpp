/*
 * Keeps typed preferences in a QSettings INI file by storing each value as a line of JSON text.
 * Setters go through _write, which checks the key, encodes the value and syncs; getters go through
 * _read, which checks the key, decodes the text and lets preferenceAs match the result to the
 * requested type. Changes share _sync, which turns a failed file access into PreferencesError.
 */
#include "foundation/storage/settings_preferences_store.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace zelk::storage {

namespace {

using detail::PreferenceValue;
using Json = nlohmann::json;

std::string utf8(const QString& text) { return text.toStdString(); }

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

// The text never begins with "@", which QSettings gives a meaning of its own: a string starts with
// a quote, so @Invalid() is stored as "@Invalid()" with its quotes.
QString encode(const PreferenceValue& value) {
  Json json;
  if (const bool* flag = std::get_if<bool>(&value)) {
    json = *flag;
  } else if (const int* number = std::get_if<int>(&value)) {
    json = *number;
  } else if (const QString* text = std::get_if<QString>(&value)) {
    json = utf8(*text);
  } else {
    json = Json::array();
    for (const QString& item : std::get<QStringList>(value)) {
      json.push_back(utf8(item));
    }
  }
  // An indent of -1 keeps the JSON on one line, and non-ASCII characters stay readable. The
  // replace handler substitutes invalid UTF-8 instead of throwing.
  return fromUtf8(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<int> asInt(const Json& json) {
  // Tested first because is_number_integer() is also true for unsigned numbers. The parser makes
  // 42 unsigned and -1 signed; 2147483648 is above the int maximum and gives nullopt, as does 7.0,
  // which is a float.
  if (json.is_number_unsigned()) {
    const auto number = json.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
      return static_cast<int>(number);
    }
  } else if (json.is_number_integer()) {
    const auto number = json.get<std::int64_t>();
    if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()) {
      return static_cast<int>(number);
    }
  }
  return std::nullopt;
}

std::optional<QStringList> asStringList(const Json& json) {
  if (!json.is_array()) {
    return std::nullopt;
  }
  QStringList list;
  for (const Json& item : json) {
    if (!item.is_string()) {
      // One item that is no string rejects the whole array, so ["a", 1] is not read as a shortened
      // list. An empty array gives an empty list.
      return std::nullopt;
    }
    list.append(fromUtf8(item.get<std::string>()));
  }
  return list;
}

PreferenceValue decode(const QVariant& raw) {
  // The INI reader turns an unquoted "a, b" typed into the file into a list.
  if (raw.typeId() == QMetaType::QStringList) {
    // These items are plain text, not JSON, so they are returned undecoded.
    return raw.toStringList();
  }
  const QString text = raw.toString();
  // With exceptions off, bad JSON gives a discarded value that fails every type test below. A
  // hand-typed ru thus ends up as the text ru, while "ru" with JSON quotes is unwrapped.
  const Json json = Json::parse(utf8(text), nullptr, false);
  if (json.is_boolean()) {
    return json.get<bool>();
  }
  if (const auto number = asInt(json)) {
    return *number;
  }
  if (json.is_string()) {
    return fromUtf8(json.get<std::string>());
  }
  if (auto list = asStringList(json)) {
    return *list;
  }
  // Also reached by valid JSON of an unsupported kind, such as null, 1.5, an object or an integer
  // outside int; its raw text becomes the string.
  return text;
}

}  // namespace

QString SettingsPreferencesStore::defaultFilePath() {
  // This temporary QSettings is only asked which path it would use.
  return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Zelk"),
                   QStringLiteral("zelk_vpn_mobile"))
      .fileName();
}

SettingsPreferencesStore::SettingsPreferencesStore(const QString& filePath)
    : _settings(filePath, QSettings::IniFormat) {}

QString SettingsPreferencesStore::filePath() const { return _settings.fileName(); }

std::optional<bool> SettingsPreferencesStore::getBool(const QString& key) const {
  return detail::preferenceAs<bool>(key, _read(key));
}

std::optional<int> SettingsPreferencesStore::getInt(const QString& key) const {
  return detail::preferenceAs<int>(key, _read(key));
}

std::optional<QString> SettingsPreferencesStore::getString(const QString& key) const {
  return detail::preferenceAs<QString>(key, _read(key));
}

std::optional<QStringList> SettingsPreferencesStore::getStringList(const QString& key) const {
  return detail::preferenceAs<QStringList>(key, _read(key));
}

void SettingsPreferencesStore::setBool(const QString& key, bool value) { _write(key, value); }

void SettingsPreferencesStore::setInt(const QString& key, int value) { _write(key, value); }

void SettingsPreferencesStore::setString(const QString& key, const QString& value) { _write(key, value); }

void SettingsPreferencesStore::setStringList(const QString& key, const QStringList& value) { _write(key, value); }

bool SettingsPreferencesStore::contains(const QString& key) const {
  detail::checkPreferenceKey(key);
  return _settings.contains(key);
}

void SettingsPreferencesStore::remove(const QString& key) {
  detail::checkPreferenceKey(key);
  // An absent key returns without a sync, so this call cannot fail on an unwritable file.
  if (!_settings.contains(key)) {
    return;
  }
  _settings.remove(key);
  _sync(QStringLiteral("remove \"%1\"").arg(key));
}

void SettingsPreferencesStore::clear() {
  _settings.clear();
  _sync(QStringLiteral("clear the preferences"));
}

std::optional<PreferenceValue> SettingsPreferencesStore::_read(const QString& key) const {
  detail::checkPreferenceKey(key);
  // Without this test an absent key would give an invalid QVariant, which decode would turn into
  // an empty string.
  if (!_settings.contains(key)) {
    return std::nullopt;
  }
  return decode(_settings.value(key));
}

void SettingsPreferencesStore::_write(const QString& key, const PreferenceValue& value) {
  // Checked before the settings change, so a refused key leaves them untouched.
  detail::checkPreferenceKey(key);
  _settings.setValue(key, encode(value));
  _sync(QStringLiteral("save \"%1\"").arg(key));
}

// The change text completes the error message, as in: Could not save "count" in prefs.ini.
void SettingsPreferencesStore::_sync(const QString& change) {
  // Written through at once: a crash right after a setter returns must lose nothing.
  _settings.sync();
  // A format error only says that a line of the file read earlier was skipped; the write
  // itself went through.
  if (_settings.status() == QSettings::AccessError) {
    throw PreferencesError(QStringLiteral("Could not %1 in %2: the file cannot be written")
                               .arg(change, _settings.fileName())
                               .toStdString());
  }
}

}  // namespace zelk::storage

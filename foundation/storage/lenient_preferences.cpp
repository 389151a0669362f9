/*
 * Turns a mistyped value into std::nullopt with a logged warning instead of an exception. The four
 * getters each pass their store call as a lambda to one template, which asks for the key first,
 * then runs the lambda and catches PreferencesError. The store is only read, so a mistyped entry
 * stays there and warns again at the next read.
 */
#include "foundation/storage/lenient_preferences.h"

#include <QLoggingCategory>

namespace zelk::storage {

namespace {

Q_LOGGING_CATEGORY(lcLenientPreferences, "zelk.storage.preferences")

template <class T, class Read>
std::optional<T> readOrAbsent(const PreferencesStore& store, const QString& key, Read read) {
  // Asked first so that a key the store refuses is not taken for a mistyped value.
  if (!store.contains(key)) {
    return std::nullopt;
  }
  try {
    return read();
  } catch (const PreferencesError& error) {
    // The error text carries the key when it comes from preferenceAs: an int under "k" asked for
    // as a bool gives: Preference "k" holds an int, not a bool.
    qCWarning(lcLenientPreferences).noquote() << error.what() << "- read as absent";
    return std::nullopt;
  }
}

}  // namespace

std::optional<bool> LenientPreferences::getBool(const QString& key) const {
  return readOrAbsent<bool>(_store, key, [&] { return _store.getBool(key); });
}

std::optional<int> LenientPreferences::getInt(const QString& key) const {
  return readOrAbsent<int>(_store, key, [&] { return _store.getInt(key); });
}

std::optional<QString> LenientPreferences::getString(const QString& key) const {
  return readOrAbsent<QString>(_store, key, [&] { return _store.getString(key); });
}

std::optional<QStringList> LenientPreferences::getStringList(const QString& key) const {
  return readOrAbsent<QStringList>(_store, key, [&] { return _store.getStringList(key); });
}

}  // namespace zelk::storage

/*
 * Keeps preferences in a map from key to a variant, whose active alternative is the type the value
 * was set with. Getters fetch the variant through _read and let preferenceAs unwrap it or throw on
 * another type; setters go through _write. Apart from clear, every operation checks its key before
 * it touches the map.
 */
#include "foundation/storage/memory_preferences_store.h"

namespace zelk::storage {

std::optional<bool> MemoryPreferencesStore::getBool(const QString& key) const {
  return detail::preferenceAs<bool>(key, _read(key));
}

std::optional<int> MemoryPreferencesStore::getInt(const QString& key) const {
  return detail::preferenceAs<int>(key, _read(key));
}

std::optional<QString> MemoryPreferencesStore::getString(const QString& key) const {
  return detail::preferenceAs<QString>(key, _read(key));
}

std::optional<QStringList> MemoryPreferencesStore::getStringList(const QString& key) const {
  return detail::preferenceAs<QStringList>(key, _read(key));
}

void MemoryPreferencesStore::setBool(const QString& key, bool value) { _write(key, value); }

void MemoryPreferencesStore::setInt(const QString& key, int value) { _write(key, value); }

void MemoryPreferencesStore::setString(const QString& key, const QString& value) { _write(key, value); }

void MemoryPreferencesStore::setStringList(const QString& key, const QStringList& value) { _write(key, value); }

bool MemoryPreferencesStore::contains(const QString& key) const {
  detail::checkPreferenceKey(key);
  return _values.contains(key);
}

void MemoryPreferencesStore::remove(const QString& key) {
  detail::checkPreferenceKey(key);
  _values.remove(key);
}

void MemoryPreferencesStore::clear() { _values.clear(); }

std::optional<detail::PreferenceValue> MemoryPreferencesStore::_read(const QString& key) const {
  // Checked before the lookup, so a key such as "a/b" throws instead of reading as absent.
  detail::checkPreferenceKey(key);
  const auto found = _values.constFind(key);
  if (found == _values.constEnd()) {
    return std::nullopt;
  }
  return *found;
}

// Inserting replaces the whole variant, so the new value's type replaces the old one: after
// setString and then setInt on one key, only getInt succeeds.
void MemoryPreferencesStore::_write(const QString& key, detail::PreferenceValue value) {
  detail::checkPreferenceKey(key);
  _values.insert(key, std::move(value));
}

}  // namespace zelk::storage

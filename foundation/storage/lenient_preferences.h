#pragma once

#include "foundation/storage/preferences_store.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zelk::storage {

// Reads of values a user may have edited by hand: a key that holds another type reads as
// absent, with one warning naming the key, so a bad line in the file stops no reader.
// Other failures (a key the store cannot keep) still throw PreferencesError.
class LenientPreferences {
 public:
  explicit LenientPreferences(const PreferencesStore& store) : _store(store) {}

  [[nodiscard]] std::optional<bool> getBool(const QString& key) const;
  [[nodiscard]] std::optional<int> getInt(const QString& key) const;
  [[nodiscard]] std::optional<QString> getString(const QString& key) const;
  [[nodiscard]] std::optional<QStringList> getStringList(const QString& key) const;

 private:
  const PreferencesStore& _store;
};

}  // namespace zelk::storage

#pragma once

#include "foundation/storage/preferences_store.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace zelk::storage::detail {

// What the stores keep per key; the alternative is the type the value was set with.
using PreferenceValue = std::variant<bool, int, QString, QStringList>;

// Throws PreferencesError for a key the stores cannot keep.
void checkPreferenceKey(const QString& key);

[[nodiscard]] QString preferenceTypeName(const PreferenceValue& value);

// The value as T, or PreferencesError naming the key and the type it holds.
template <class T>
[[nodiscard]] std::optional<T> preferenceAs(const QString& key, const std::optional<PreferenceValue>& value) {
  if (!value) {
    return std::nullopt;
  }
  if (const T* typed = std::get_if<T>(&*value)) {
    return *typed;
  }
  const PreferenceValue wanted{T{}};
  throw PreferencesError(QStringLiteral("Preference \"%1\" holds %2, not %3")
                             .arg(key, preferenceTypeName(*value), preferenceTypeName(wanted))
                             .toStdString());
}

}  // namespace zelk::storage::detail

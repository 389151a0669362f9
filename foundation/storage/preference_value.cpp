#include "foundation/storage/preference_value.h"

namespace zelk::storage::detail {

void checkPreferenceKey(const QString& key) {
  // The settings file treats both slashes as group separators, so such keys would not be
  // kept apart from others.
  if (key.isEmpty() || key.contains(QLatin1Char('/')) || key.contains(QLatin1Char('\\'))) {
    throw PreferencesError(QStringLiteral("Invalid preference key \"%1\": keys are non-empty and contain no slashes")
                               .arg(key)
                               .toStdString());
  }
}

QString preferenceTypeName(const PreferenceValue& value) {
  switch (value.index()) {
    case 0:
      return QStringLiteral("a bool");
    case 1:
      return QStringLiteral("an int");
    case 2:
      return QStringLiteral("a string");
    default:
      return QStringLiteral("a string list");
  }
}

}  // namespace zelk::storage::detail

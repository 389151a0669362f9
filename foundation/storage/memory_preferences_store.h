/*
 * Declares a PreferencesStore that lives in a map and vanishes with the object. The typed public
 * methods are thin fronts for two private helpers that move values as variants, so key checks and
 * typing stay in one place.
 */
#pragma once

#include "foundation/storage/preference_value.h"
#include "foundation/storage/preferences_store.h"

#include <QMap>

namespace zelk::storage {

// In-memory preferences with the same typing rules as the file store; for unit tests.
class MemoryPreferencesStore final : public PreferencesStore {
 public:
  [[nodiscard]] std::optional<bool> getBool(const QString& key) const override;
  [[nodiscard]] std::optional<int> getInt(const QString& key) const override;
  [[nodiscard]] std::optional<QString> getString(const QString& key) const override;
  [[nodiscard]] std::optional<QStringList> getStringList(const QString& key) const override;

  void setBool(const QString& key, bool value) override;
  void setInt(const QString& key, int value) override;
  void setString(const QString& key, const QString& value) override;
  void setStringList(const QString& key, const QStringList& value) override;

  [[nodiscard]] bool contains(const QString& key) const override;
  void remove(const QString& key) override;
  void clear() override;

 private:
  [[nodiscard]] std::optional<detail::PreferenceValue> _read(const QString& key) const;
  void _write(const QString& key, detail::PreferenceValue value);

  // Absence is a missing entry, not a special value: a stored empty string or empty list still
  // counts as present and reads back as itself.
  QMap<QString, detail::PreferenceValue> _values;
};

}  // namespace zelk::storage

#pragma once

#include "foundation/storage/preference_value.h"
#include "foundation/storage/preferences_store.h"

#include <QSettings>

namespace zelk::storage {

// Preferences in an INI file. Each value is kept as JSON text (true, 42, "text", ["a"]), so
// its type survives the file; a value edited in by hand that is not such JSON reads as a
// string. Every change is written through to the disk before the setter returns; a change that
// cannot be written throws PreferencesError.
class SettingsPreferencesStore final : public PreferencesStore {
 public:
  // The user's config location for organisation "Zelk", application "zelk_vpn_mobile".
  [[nodiscard]] static QString defaultFilePath();

  explicit SettingsPreferencesStore(const QString& filePath = defaultFilePath());

  [[nodiscard]] QString filePath() const;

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
  void _write(const QString& key, const detail::PreferenceValue& value);
  void _sync(const QString& change);

  mutable QSettings _settings;
};

}  // namespace zelk::storage

#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace zelk::storage {

// A preferences value that cannot be read as asked (it holds another type), a key that
// cannot be stored, or a write that did not reach the disk.
class PreferencesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Plain (not secret) key-value settings that survive restarts. Synchronous: a setter returns
// once the value is stored. Values keep their type: a key set with setBool reads back only
// through getBool; reading it as another type throws PreferencesError. An absent key reads as
// std::nullopt. Keys are plain names: not empty, without '/' or '\'.
class PreferencesStore {
 public:
  virtual ~PreferencesStore() = default;

  [[nodiscard]] virtual std::optional<bool> getBool(const QString& key) const = 0;
  [[nodiscard]] virtual std::optional<int> getInt(const QString& key) const = 0;
  [[nodiscard]] virtual std::optional<QString> getString(const QString& key) const = 0;
  [[nodiscard]] virtual std::optional<QStringList> getStringList(const QString& key) const = 0;

  virtual void setBool(const QString& key, bool value) = 0;
  virtual void setInt(const QString& key, int value) = 0;
  virtual void setString(const QString& key, const QString& value) = 0;
  virtual void setStringList(const QString& key, const QStringList& value) = 0;

  [[nodiscard]] virtual bool contains(const QString& key) const = 0;
  // Removing an absent key does nothing.
  virtual void remove(const QString& key) = 0;
  // Removes every key of the store.
  virtual void clear() = 0;
};

}  // namespace zelk::storage

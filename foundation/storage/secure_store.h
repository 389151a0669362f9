#pragma once

#include <QString>
#include <QCoroTask>

#include <optional>
#include <stdexcept>

namespace zelk::storage {

// A secure-store operation that failed. The message names the operation and the key, never
// the value.
class SecureStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Secret key-value texts kept by the platform's protected store. Every operation throws
// SecureStoreError when it fails; reading an absent key gives std::nullopt and removing one
// does nothing. Operations take effect in the order they were started. Keys are not empty.
class SecureStore {
 public:
  virtual ~SecureStore() = default;

  [[nodiscard]] virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  virtual QCoro::Task<> write(QString key, QString value) = 0;
  virtual QCoro::Task<> remove(QString key) = 0;
  // Removes every entry this store has written (also in earlier runs), and nothing else.
  virtual QCoro::Task<> removeAll() = 0;
};

}  // namespace zelk::storage

#pragma once

#include "foundation/storage/secure_store.h"

#include <QMap>

namespace zelk::storage {

// In-memory secure store for unit tests, with the keychain store's semantics. failNext makes
// the next operation (whichever it is) throw, to drive callers' error paths.
class MemorySecureStore final : public SecureStore {
 public:
  [[nodiscard]] QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, QString value) override;
  QCoro::Task<> remove(QString key) override;
  QCoro::Task<> removeAll() override;

  void failNext(QString message = QStringLiteral("Secure store unavailable"));

 private:
  void _enter(const QString& key);

  QMap<QString, QString> _entries;
  std::optional<QString> _failure;
};

}  // namespace zelk::storage

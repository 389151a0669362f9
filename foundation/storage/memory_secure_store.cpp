/*
 * Implements the secure store as coroutines over a map that finish without suspending. Each
 * operation first calls _enter, which throws a pending failure or refuses an empty key, so a
 * failed operation leaves the entries untouched.
 */
#include "foundation/storage/memory_secure_store.h"

namespace zelk::storage {

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key) {
  _enter(key);
  const auto found = _entries.constFind(key);
  if (found == _entries.constEnd()) {
    co_return std::nullopt;
  }
  co_return *found;
}

QCoro::Task<> MemorySecureStore::write(QString key, QString value) {
  _enter(key);
  _entries.insert(key, value);
  co_return;
}

QCoro::Task<> MemorySecureStore::remove(QString key) {
  _enter(key);
  _entries.remove(key);
  co_return;
}

QCoro::Task<> MemorySecureStore::removeAll() {
  // There is no key here; any non-empty text gets past the empty-key check.
  _enter(QStringLiteral("*"));
  _entries.clear();
  co_return;
}

void MemorySecureStore::failNext(QString message) { _failure = std::move(message); }

void MemorySecureStore::_enter(const QString& key) {
  if (_failure) {
    // The exchange disarms the failure before the throw, so it hits one operation only.
    const QString message = *std::exchange(_failure, std::nullopt);
    throw SecureStoreError(message.toStdString());
  }
  if (key.isEmpty()) {
    throw SecureStoreError("Secure store keys must not be empty");
  }
}

}  // namespace zelk::storage

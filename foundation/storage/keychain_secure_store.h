#pragma once

#include "foundation/storage/secure_store.h"

#include <memory>

namespace zelk::storage {

// The secure store over the operating system's keychain (the credential store on Windows, a
// Secret Service on Linux), one keychain service per store. Keychains cannot list their entries,
// so the store keeps the keys it has written in a reserved entry of the same service
// (indexKey) and removeAll works from that list; the reserved key cannot be used as a key.
// Operations run one after another in the order they were started. The store may be
// destroyed while operations are running: they finish on their own.
class KeychainSecureStore final : public SecureStore {
 public:
  static inline const QString kDefaultService = QStringLiteral("zelk_vpn_mobile");
  static inline const QString kIndexKey = QStringLiteral("zelk_secure_store_index");

  explicit KeychainSecureStore(QString service = kDefaultService);
  ~KeychainSecureStore() override;

  [[nodiscard]] QString service() const;

  [[nodiscard]] QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, QString value) override;
  QCoro::Task<> remove(QString key) override;
  QCoro::Task<> removeAll() override;

 private:
  struct Shared;
  std::shared_ptr<Shared> _shared;
};

}  // namespace zelk::storage

#pragma once

#include "foundation/storage/secure_store.h"

#include <memory>

namespace zelk::storage {

// A secure store in front of another that holds every operation until it is released, then
// passes them on in the order they were started; later ones go straight through. The program
// holds the keychain until its first frame: the keychain's first use loads its library and
// opens its session on the calling thread. Destroying it releases what it held.
class HeldSecureStore final : public SecureStore {
 public:
  explicit HeldSecureStore(std::shared_ptr<SecureStore> inner);
  ~HeldSecureStore() override;
  HeldSecureStore(const HeldSecureStore&) = delete;
  HeldSecureStore& operator=(const HeldSecureStore&) = delete;

  [[nodiscard]] QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, QString value) override;
  QCoro::Task<> remove(QString key) override;
  QCoro::Task<> removeAll() override;

  // Lets the held operations go on, in order; does nothing a second time.
  void release();
  [[nodiscard]] bool isReleased() const;
  [[nodiscard]] int heldCount() const;

 private:
  class Gate;
  std::shared_ptr<SecureStore> _inner;
  std::shared_ptr<Gate> _gate;
};

}  // namespace zelk::storage

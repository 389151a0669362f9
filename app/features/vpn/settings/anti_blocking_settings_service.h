#pragma once

#include "foundation/storage/secure_store.h"

#include <QCoroTask>

#include <memory>

namespace zelk::vpn {

// The anti-blocking setting, secure key "anti_blocking_enabled" as "true" or "false".
class AntiBlockingSettingsService {
 public:
  explicit AntiBlockingSettingsService(std::shared_ptr<storage::SecureStore> secureStore);

  // Absent reads as true (and nothing is written); otherwise true only for "true" in any
  // letter case. Never throws: a failure is logged and reads as false.
  [[nodiscard]] QCoro::Task<bool> getAntiBlockingEnabled();
  // Logs and rethrows a failed write.
  QCoro::Task<> setAntiBlockingEnabled(bool enabled);

 private:
  std::shared_ptr<storage::SecureStore> _secureStore;
};

}  // namespace zelk::vpn

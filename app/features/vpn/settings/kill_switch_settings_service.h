#pragma once

#include "foundation/storage/secure_store.h"

#include <QCoroTask>

#include <memory>

namespace zelk::vpn {

// The kill-switch setting, secure key "kill_switch_enabled" as "true" or "false".
class KillSwitchSettingsService {
 public:
  explicit KillSwitchSettingsService(std::shared_ptr<storage::SecureStore> secureStore);

  // True only for a stored "true" in any letter case. A never-stored setting is stored as
  // "false" first. Never throws: a failure is logged and reads as false.
  [[nodiscard]] QCoro::Task<bool> getKillSwitchEnabled();
  [[nodiscard]] QCoro::Task<bool> isKillSwitchEnabled();
  // Logs and rethrows a failed write.
  QCoro::Task<> setKillSwitchEnabled(bool enabled);

 private:
  static QCoro::Task<> _write(std::shared_ptr<storage::SecureStore> store, bool enabled);

  std::shared_ptr<storage::SecureStore> _secureStore;
};

}  // namespace zelk::vpn

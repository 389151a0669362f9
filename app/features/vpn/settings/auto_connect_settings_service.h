#pragma once

#include "foundation/storage/preferences_store.h"

#include <QCoroTask>

#include <memory>

namespace zelk::vpn {

// The auto-connect flag, preference bool "auto_connect_enabled"; nothing writes it.
class AutoConnectSettingsService {
 public:
  explicit AutoConnectSettingsService(std::shared_ptr<storage::PreferencesStore> preferences);

  // False when absent; a failure (also a value that is not a bool) is logged and reads false.
  [[nodiscard]] QCoro::Task<bool> getAutoConnect() const;

 private:
  std::shared_ptr<storage::PreferencesStore> _preferences;
};

}  // namespace zelk::vpn

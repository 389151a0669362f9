#pragma once

#include "foundation/storage/secure_store.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zelk::security {

// What the machine says about itself.
struct DeviceFacts {
  std::function<QString()> machineId;
  std::function<QString()> computerName;

  [[nodiscard]] static DeviceFacts system();
};

// The device id and name that the token request sends.
class DeviceIdService {
 public:
  static inline const QString kStoredIdKey = QStringLiteral("zelk_device_fingerprint_v1");

  explicit DeviceIdService(std::shared_ptr<storage::SecureStore> store, DeviceFacts facts = DeviceFacts::system());

  // The machine's identifier; without one, an id kept in the secure store (made once).
  // Remembered for the process.
  [[nodiscard]] QCoro::Task<QString> getDeviceId();
  // The computer's name, asked afresh each time.
  [[nodiscard]] QString getDeviceName() const;

 private:
  [[nodiscard]] QString _getWindowsDeviceId() const;
  [[nodiscard]] QCoro::Task<QString> _getOrCreateStoredId();

  std::shared_ptr<storage::SecureStore> _store;
  DeviceFacts _facts;
  std::optional<QString> _deviceId;
};

}  // namespace zelk::security

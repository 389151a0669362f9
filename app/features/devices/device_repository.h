#pragma once

#include "app/core/api/mixins/auth_api_mixin.h"
#include "app/features/devices/device.h"

#include <QCoroTask>

#include <memory>

namespace zelk::devices {

// The account's sessions as devices.
class DeviceRepository {
 public:
  virtual ~DeviceRepository() = default;
  // Fails when the request fails or a session cannot be read.
  [[nodiscard]] virtual QCoro::Task<DevicesInfo> fetchDevices() = 0;
  // Fails with the request's error (an api::ApiException with the status).
  virtual QCoro::Task<> disconnectDevice(QString id) = 0;
};

class ApiDeviceRepository final : public DeviceRepository {
 public:
  explicit ApiDeviceRepository(std::shared_ptr<api::AuthApiMixin> api);

  [[nodiscard]] QCoro::Task<DevicesInfo> fetchDevices() override;
  QCoro::Task<> disconnectDevice(QString id) override;

  // One session object as a device; throws std::runtime_error for a record it cannot read.
  [[nodiscard]] static Device mapSession(const api::Json& session);

 private:
  std::shared_ptr<api::AuthApiMixin> _api;
};

}  // namespace zelk::devices

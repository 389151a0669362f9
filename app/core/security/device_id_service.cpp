/*
 * Settles on one device id per service object: the machine's own id if there is one, otherwise a
 * random UUID kept in the secure store. Once found, the id is held in memory and later calls touch
 * neither source.
 */
#include "app/core/security/device_id_service.h"

#include <QSysInfo>
#include <QUuid>

namespace zelk::security {

DeviceFacts DeviceFacts::system() {
  return DeviceFacts{
      [] { return QString::fromUtf8(QSysInfo::machineUniqueId()); },
      [] { return QSysInfo::machineHostName(); },
  };
}

DeviceIdService::DeviceIdService(std::shared_ptr<storage::SecureStore> store, DeviceFacts facts)
    : _store(std::move(store)), _facts(std::move(facts)) {}

QString DeviceIdService::_getWindowsDeviceId() const { return _facts.machineId ? _facts.machineId() : QString(); }

QString DeviceIdService::getDeviceName() const { return _facts.computerName ? _facts.computerName() : QString(); }

QCoro::Task<QString> DeviceIdService::getDeviceId() {
  if (_deviceId) {
    // A copy: QCoro 0.8 moves from a returned lvalue, which would empty the member.
    co_return QString(*_deviceId);
  }
  auto id = _getWindowsDeviceId();
  // An unset provider also yields an empty string and so leads here.
  if (id.isEmpty()) {
    id = co_await _getOrCreateStoredId();
  }
  _deviceId = id;
  co_return id;
}

QCoro::Task<QString> DeviceIdService::_getOrCreateStoredId() {
  const auto stored = co_await _store->read(kStoredIdKey);
  // An empty stored text counts as missing and is overwritten.
  if (stored && !stored->isEmpty()) {
    co_return *stored;
  }
  const auto fresh = QUuid::createUuid().toString(QUuid::WithoutBraces);
  // Stored before it is returned, so a later run can read the same id.
  co_await _store->write(kStoredIdKey, fresh);
  co_return fresh;
}

}  // namespace zelk::security

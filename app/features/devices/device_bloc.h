#pragma once

#include "app/features/devices/device.h"
#include "app/features/devices/device_repository.h"
#include "foundation/bloc/bloc.h"

#include <QList>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace zelk::devices {

// The device slots of the devices tab. Not compared by value: every state made by copyWith
// is new and reaches the listeners.
class DevicesState {
 public:
  using Slot = std::optional<Device>;

  DevicesState() = default;

  // The slots; named so because "slots" is taken by Qt.
  [[nodiscard]] const QList<Slot>& deviceSlots() const { return _deviceSlots; }
  [[nodiscard]] int maxSlots() const { return _maxSlots; }
  [[nodiscard]] bool isLoading() const { return _isLoading; }
  // The filled slots.
  [[nodiscard]] int connectedCount() const;

  [[nodiscard]] DevicesState copyWith(std::optional<QList<Slot>> deviceSlots = std::nullopt,
                                      std::optional<int> maxSlots = std::nullopt,
                                      std::optional<bool> isLoading = std::nullopt) const;

  bool operator==(const DevicesState& other) const { return _revision == other._revision; }

 private:
  QList<Slot> _deviceSlots;
  int _maxSlots = 3;
  bool _isLoading = false;
  std::uint64_t _revision = 0;
};

struct LoadDevices {
  bool operator==(const LoadDevices&) const = default;
};
struct DisconnectDevice {
  QString deviceId;
  bool operator==(const DisconnectDevice&) const = default;
};
using DeviceEvent = std::variant<LoadDevices, DisconnectDevice>;

// Starts with three empty slots; LoadDevices fills one slot per session that is not revoked;
// DisconnectDevice empties the device's slot in place once the backend let it go (or had
// already). The two kinds run concurrently, each building on the state current when it emits.
class DeviceBloc : public bloc::Bloc<DeviceEvent, DevicesState> {
 public:
  explicit DeviceBloc(std::shared_ptr<DeviceRepository> repository);

 private:
  QCoro::Task<> _onLoadDevices(LoadDevices event);
  QCoro::Task<> _onDisconnectDevice(DisconnectDevice event);

  std::shared_ptr<DeviceRepository> _repository;
};

}  // namespace zelk::devices

/*
 * Turns load and disconnect requests into new DevicesState values. Each handler waits for the
 * repository, checks that the bloc is still there and then emits a copy of the state current at
 * that moment, so changes made during the wait are its starting point. Failures are logged and
 * leave the slots as they were.
 */
#include "app/features/devices/device_bloc.h"

#include "app/core/api/api_exception.h"
#include "app/core/services/logger.h"

#include <algorithm>
#include <exception>

namespace zelk::devices {

namespace {
// The first copy gets 1, as 0 belongs to default-made states, which therefore equal one another.
// All blocs share the counter; it is not atomic, so states are to be copied on one thread.
std::uint64_t nextRevision() {
  static std::uint64_t counter = 0;
  return ++counter;
}
}  // namespace

int DevicesState::connectedCount() const {
  return static_cast<int>(
      std::count_if(_deviceSlots.begin(), _deviceSlots.end(), [](const Slot& slot) { return slot.has_value(); }));
}

// An argument left out keeps the old value. The copy gets a new revision even if nothing else
// differs.
DevicesState DevicesState::copyWith(std::optional<QList<Slot>> deviceSlots, std::optional<int> maxSlots,
                                    std::optional<bool> isLoading) const {
  DevicesState next = *this;
  if (deviceSlots) {
    next._deviceSlots = std::move(*deviceSlots);
  }
  if (maxSlots) {
    next._maxSlots = *maxSlots;
  }
  if (isLoading) {
    next._isLoading = *isLoading;
  }
  next._revision = nextRevision();
  return next;
}

DeviceBloc::DeviceBloc(std::shared_ptr<DeviceRepository> repository)
    : Bloc(QStringLiteral("DeviceBloc"), DevicesState()), _repository(std::move(repository)) {
  on<LoadDevices>([this](LoadDevices event) { return _onLoadDevices(event); });
  on<DisconnectDevice>([this](DisconnectDevice event) { return _onDisconnectDevice(std::move(event)); });
}

QCoro::Task<> DeviceBloc::_onLoadDevices(LoadDevices) {
  const auto guard = this->guard();
  // The local copy keeps the repository alive through the wait even if the bloc is destroyed
  // meanwhile; the guard then tells that members must not be touched.
  auto repository = _repository;
  emit(state().copyWith(std::nullopt, std::nullopt, true));
  std::optional<DevicesInfo> info;
  try {
    info = co_await repository->fetchDevices();
  } catch (const api::ApiException& error) {
    app::Logger::error(QStringLiteral("Failed to load sessions: ") + error.toString());
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("Failed to load sessions: ") + QString::fromUtf8(error.what()));
  }
  if (!guard) {
    co_return;
  }
  if (!info) {
    // Ends the loading state only: slots and maximum stay from the last successful load.
    emit(state().copyWith(std::nullopt, std::nullopt, false));
    co_return;
  }
  QList<DevicesState::Slot> filled;
  for (const auto& device : info->devices) {
    filled.append(device);
  }
  emit(state().copyWith(std::move(filled), info->count, false));
}

QCoro::Task<> DeviceBloc::_onDisconnectDevice(DisconnectDevice event) {
  const auto guard = this->guard();
  auto repository = _repository;
  const QString id = event.deviceId;
  bool gone = false;
  try {
    co_await repository->disconnectDevice(id);
    gone = true;
  } catch (const api::ApiException& error) {
    // Already revoked (409) or unknown (404): the device is gone all the same.
    if (error.statusCode == 404 || error.statusCode == 409) {
      gone = true;
    } else {
      app::Logger::error(QStringLiteral("Failed to revoke session ") + id + QStringLiteral(": ") + error.message);
    }
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("Failed to revoke session ") + id + QStringLiteral(": ") +
                       QString::fromUtf8(error.what()));
  }
  if (!guard || !gone) {
    co_return;
  }
  // The slot is emptied, not removed, so the others keep their positions: three filled slots
  // become three slots with a connected count of 2.
  QList<DevicesState::Slot> updated = state().deviceSlots();
  for (auto& slot : updated) {
    if (slot && slot->id == id) {
      slot.reset();
    }
  }
  emit(state().copyWith(std::move(updated)));
}

}  // namespace zelk::devices

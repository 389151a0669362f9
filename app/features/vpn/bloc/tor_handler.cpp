#include "app/features/vpn/bloc/tor_handler.h"

namespace zelk::vpn {

TorExitIpUpdated toUpdate(const tor::TorExitIpInfo& info) {
  return TorExitIpUpdated{info.ip, info.country.value_or(QString()), info.countryCode.value_or(QString()),
                          info.city.value_or(QString()), info.timestamp};
}

namespace {
bool connectedWithTor(const VpnState& state) {
  const auto* connected = std::get_if<VpnConnected>(&state);
  return connected && connected->useTor;
}
}  // namespace

TorHandler::TorHandler(std::shared_ptr<tor::TorExitIpService> service, std::function<VpnState()> currentState,
                       std::function<void(VpnEvent)> addEvent, time::Clock& clock)
    : _service(std::move(service)),
      _currentState(std::move(currentState)),
      _addEvent(std::move(addEvent)),
      _clock(clock) {}

void TorHandler::handleTorEnabledConnection(bool useTor) {
  if (useTor) {
    startTracking();
  } else {
    stopTracking();
  }
}

void TorHandler::startTracking() {
  _service->clearLastInfo();
  stopTracking();
  _ipSubscription = _service->ipStream().listen([add = _addEvent](const tor::TorExitIpInfo& info) {
    add(toUpdate(info));
  });
  _pendingCheck = _clock.singleShot(kFirstCheckDelay, [this] {
    if (!connectedWithTor(_currentState())) {
      return;
    }
    _service->startPeriodicChecks();
    _addEvent(CheckTorExitIp{false});
  });
}

void TorHandler::stopTracking() {
  _service->stopPeriodicChecks();
  _ipSubscription.reset();
  _service->clearLastInfo();
  _pendingCheck.cancel();
}

QCoro::Task<TorCheckResult> TorHandler::checkExitIp() {
  const auto state = _currentState();
  const auto* connected = std::get_if<VpnConnected>(&state);
  if (!connected) {
    co_return TorCheckResult{TorCheckStatus::notConnected, std::nullopt, std::nullopt};
  }
  if (!connected->useTor) {
    co_return TorCheckResult{TorCheckStatus::torNotEnabled, std::nullopt, std::nullopt};
  }
  auto service = _service;
  const auto info = co_await service->checkExitIp();
  if (!info) {
    co_return TorCheckResult{TorCheckStatus::failed, std::nullopt, QStringLiteral("Failed to check Tor exit IP")};
  }
  co_return TorCheckResult{TorCheckStatus::success, info, std::nullopt};
}

}  // namespace zelk::vpn

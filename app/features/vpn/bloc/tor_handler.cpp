#include "app/features/vpn/bloc/tor_handler.h"

namespace zelk::vpn {

namespace {
bool connectedWithTor(const VpnState& state) {
  const auto* connected = std::get_if<VpnConnected>(&state);
  return connected && connected->useTor;
}
}  // namespace

TorHandler::TorHandler(std::shared_ptr<TorExitIpSource> service, std::function<VpnState()> currentState,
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
  _ipSubscription = _service->listenIp([add = _addEvent](const TorExitInfo& info) {
    add(TorExitIpUpdated{info.ip, info.country, info.countryCode, info.city, info.timestamp});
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
    co_return TorCheckResult{TorCheckStatus::notConnected};
  }
  if (!connected->useTor) {
    co_return TorCheckResult{TorCheckStatus::torNotEnabled};
  }
  auto service = _service;
  const auto info = co_await service->checkExitIp();
  if (!info) {
    co_return TorCheckResult{TorCheckStatus::failed, std::nullopt, QStringLiteral("Failed to check Tor exit IP")};
  }
  co_return TorCheckResult{TorCheckStatus::success, info, std::nullopt};
}

}  // namespace zelk::vpn

/*
 * Follows the Tor exit address of a connection and turns what the exit IP service finds into
 * events and state copies for the connection state holder. Tracking forwards the service's stream
 * as TorExitIpUpdated events and, after a delay, starts the periodic checks and asks for a first
 * one. The static helpers store and emit nothing: they map a check result to an event, or an event
 * to a new VpnConnected, and leave publishing to the caller.
 */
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
  // A repeated start drops the earlier subscription and timer first, so one address is not
  // reported twice.
  stopTracking();
  _ipSubscription =
      _service->ipStream().listen([add = _addEvent](const tor::TorExitIpInfo& info) { add(toUpdate(info)); });
  // The state is read again when the timer fires: within the 3000 ms the tunnel may have gone or
  // been replaced by one without Tor, and then no checks start.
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
  // Named because `connected` points into it; _currentState returns by value.
  const auto state = _currentState();
  const auto* connected = std::get_if<VpnConnected>(&state);
  if (!connected) {
    co_return TorCheckResult{TorCheckStatus::notConnected, std::nullopt, std::nullopt};
  }
  if (!connected->useTor) {
    co_return TorCheckResult{TorCheckStatus::torNotEnabled, std::nullopt, std::nullopt};
  }
  // The local pointer keeps the service alive while the request is pending.
  auto service = _service;
  const auto info = co_await service->checkExitIp();
  if (!info) {
    co_return TorCheckResult{TorCheckStatus::failed, std::nullopt, QStringLiteral("Failed to check Tor exit IP")};
  }
  co_return TorCheckResult{TorCheckStatus::success, info, std::nullopt};
}

std::optional<VpnEvent> TorHandler::followUp(const TorCheckResult& result) {
  switch (result.status) {
    case TorCheckStatus::success:
      if (result.info) {
        return toUpdate(*result.info);
      }
      return std::nullopt;
    case TorCheckStatus::stale:
      return TorExitIpCheckFailed{QStringLiteral("Stale exit IP ignored")};
    case TorCheckStatus::failed:
      return TorExitIpCheckFailed{QStringLiteral("Failed to check Tor exit IP")};
    case TorCheckStatus::notConnected:
    case TorCheckStatus::torNotEnabled:
      break;
  }
  return std::nullopt;
}

std::optional<VpnConnected> TorHandler::withExitInfo(const VpnState& state, const TorExitIpUpdated& event) {
  const auto* connected = std::get_if<VpnConnected>(&state);
  if (!connected) {
    return std::nullopt;
  }
  VpnConnected::TorUpdate update;
  update.torExitIp = event.ip;
  update.torExitCountry = event.country;
  update.torExitCountryCode = event.countryCode;
  update.torExitCity = event.city;
  update.torIpTimestamp = event.timestamp;
  update.torDataFresh = true;
  // The false ends the check in progress, so one copy both stores the address and clears the flag.
  return connected->copyWith(false, update);
}

std::optional<VpnConnected> TorHandler::withCheckInProgress(const VpnState& state, bool inProgress) {
  const auto* connected = std::get_if<VpnConnected>(&state);
  if (!connected) {
    return std::nullopt;
  }
  return connected->copyWith(inProgress);
}

}  // namespace zelk::vpn

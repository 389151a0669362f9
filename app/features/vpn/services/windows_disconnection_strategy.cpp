/*
 * Takes the tunnel down and reports how far it got instead of throwing. It subscribes to the state
 * stream before asking the service to stop, waits a limited time for a disconnected report, and
 * only then enables the kill switch if asked. A failed stop or a stream that closes first ends the
 * run early with the kill switch untouched; a timed-out wait still counts as complete.
 */
#include "app/features/vpn/services/windows_disconnection_strategy.h"

#include "app/core/services/logger.h"
#include "app/features/vpn/settings/kill_switch_control_service.h"
#include "foundation/failure/failure_text.h"

namespace zelk::vpn {

using failure::textOf;

QString toString(DisconnectionPhase phase) {
  switch (phase) {
    case DisconnectionPhase::vpnDisconnect:
      return QStringLiteral("DisconnectionPhase.vpnDisconnect");
    case DisconnectionPhase::waitForConfirmation:
      return QStringLiteral("DisconnectionPhase.waitForConfirmation");
    case DisconnectionPhase::complete:
      return QStringLiteral("DisconnectionPhase.complete");
  }
  return {};
}

QString DisconnectionMetrics::toString() const {
  // The vpn:: qualifier is needed because this member hides the free toString. A timed-out run can
  // read "DisconnectionMetrics(duration: 2000ms, timedOut: true, phase:
  // DisconnectionPhase.complete)".
  return QStringLiteral("DisconnectionMetrics(duration: %1ms, timedOut: %2, phase: %3)")
      .arg(duration.count())
      .arg(timedOut ? QStringLiteral("true") : QStringLiteral("false"), vpn::toString(phase));
}

QCoro::Task<DisconnectionResult> WindowsDisconnectionStrategy::disconnect(bool killSwitchEnabled,
                                                                          std::optional<QString> sessionId,
                                                                          std::shared_ptr<VpnServicePort> service,
                                                                          async::CancelToken run) const {
  // A local reference, so that nothing after the first wait has to reach through this object.
  auto& clock = _clock;
  const auto started = clock.elapsed();
  const bool hadSession = sessionId && !sessionId->isEmpty();
  bool timedOut = false;
  auto phase = DisconnectionPhase::vpnDisconnect;

  // Set when the disconnected state or the stream's end arrives, which ends the wait early.
  struct Confirmation {
    bool seen = false;
    bool closed = false;
    async::CancelToken wait;
  };
  auto confirmation = std::make_shared<Confirmation>();
  // Listening starts before the stop, so a disconnected report sent while the stop is still
  // running is not missed. The wait below then ends at once.
  auto subscription = service->connectionState().listen(
      [confirmation](const VpnStateReport& report) {
        if (report.state == VpnConnectionState::disconnected && !confirmation->seen) {
          confirmation->seen = true;
          confirmation->wait.cancel();
        }
      },
      [confirmation] {
        confirmation->closed = true;
        confirmation->wait.cancel();
      });

  std::exception_ptr failure;
  try {
    co_await service->disconnect(run);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    phase = DisconnectionPhase::waitForConfirmation;
    co_await confirmation->wait.sleep(kConfirmationTimeout, clock);
    // What was seen is checked before closure: a stream that closes after the disconnected report
    // is no failure.
    if (!confirmation->seen) {
      if (confirmation->closed) {
        failure = std::make_exception_ptr(std::runtime_error("state stream closed before disconnected"));
      } else {
        timedOut = true;
      }
    }
  }
  subscription.cancel();

  if (failure) {
    app::Logger::error(QStringLiteral("Windows disconnect failed"), textOf(failure));
    // The phase tells the two failures apart: vpnDisconnect when the stop threw,
    // waitForConfirmation when the stream closed.
    co_return DisconnectionResult{sessionId, hadSession,
                                  DisconnectionMetrics{clock.elapsed() - started, timedOut, phase}};
  }
  if (killSwitchEnabled) {
    try {
      co_await KillSwitchControlService::enableKillSwitch();
    } catch (...) {
      // A refusal is only logged: the stop itself did not fail, so the result still says complete.
      const auto text = textOf(std::current_exception());
      app::Logger::error(QStringLiteral("Windows disconnect: Failed to enable WFP kill switch: ") + text, text);
    }
  }
  co_return DisconnectionResult{
      sessionId, hadSession, DisconnectionMetrics{clock.elapsed() - started, timedOut, DisconnectionPhase::complete}};
}

}  // namespace zelk::vpn

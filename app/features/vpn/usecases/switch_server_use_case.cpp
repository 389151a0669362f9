/*
 * Carries out the disconnect half of a server switch as a coroutine. execute reports a
 * disconnecting state, awaits the disconnect use case, reports a connecting state, lets the settle
 * delay pass and returns the timings. A failure comes back as a ServerSwitchResult, either passed
 * on from the disconnect or built from an exception's text.
 */
#include "app/features/vpn/usecases/switch_server_use_case.h"

#include "app/core/services/logger.h"

namespace zelk::vpn {

QString ServerSwitchMetrics::toString() const {
  // The last call fills %3 and %4 in one pass, so a server name that itself holds "%4" is not
  // substituted again.
  return QStringLiteral("ServerSwitchMetrics(total: %1ms, disconnect: %2ms, from: %3, to: %4)")
      .arg(total.count())
      .arg(disconnect.duration.count())
      .arg(from.displayName(), to.displayName());
}

SwitchServerUseCase::SwitchServerUseCase(std::shared_ptr<DisconnectVpnUseCase> disconnect, time::Clock& clock)
    : _disconnect(std::move(disconnect)), _clock(clock) {}

QCoro::Task<ServerSwitchResult> SwitchServerUseCase::execute(std::optional<QString> accessCode,
                                                             servers::Server currentServer, servers::Server newServer,
                                                             std::function<void(VpnSwitchingServer)> onState,
                                                             std::optional<QString> sessionId, bool /*useTor*/,
                                                             std::shared_ptr<VpnServicePort> vpnService,
                                                             async::CancelToken run) const {
  // Copied into the coroutine frame before the first suspension; nothing after these two lines
  // reads a member, so the body does not depend on this object when it resumes.
  auto disconnect = _disconnect;
  auto& clock = _clock;
  const auto started = clock.elapsed();
  QString failure;
  try {
    onState(VpnSwitchingServer{currentServer,
                               newServer,
                               QStringLiteral("vpn.disconnecting_from_country"),
                               {{QStringLiteral("currentServer"), currentServer.country}}});
    const auto down =
        co_await disconnect->execute(accessCode, DisconnectionReason::serverSwitch, sessionId, vpnService, run);
    // Leaves before the connecting state is reported, handing on the disconnect's own error and
    // stack trace.
    if (!down.success) {
      co_return ServerSwitchResult{false, std::nullopt, down.error, down.stackTrace};
    }
    onState(VpnSwitchingServer{currentServer,
                               newServer,
                               QStringLiteral("vpn.connecting_to_country"),
                               {{QStringLiteral("countryName"), newServer.country}}});
    co_await clock.sleep(kSettleDelay);
    // The total runs from before the first onState call to after the settle delay: a disconnect of
    // 450 ms gives about 750 ms.
    ServerSwitchMetrics metrics{std::chrono::duration_cast<time::Duration>(clock.elapsed() - started), down.metrics,
                                currentServer, newServer};
    co_return ServerSwitchResult{true, metrics, std::nullopt, std::nullopt};
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  } catch (...) {
    failure = QStringLiteral("Unknown error");
  }
  app::Logger::error(QStringLiteral("SwitchServerUseCase: Switch failed"), failure);
  co_return ServerSwitchResult{false, std::nullopt, failure, QString()};
}

}  // namespace zelk::vpn

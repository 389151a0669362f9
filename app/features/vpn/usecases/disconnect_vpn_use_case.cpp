#include "app/features/vpn/usecases/disconnect_vpn_use_case.h"

#include "app/core/services/logger.h"
#include "app/features/vpn/settings/plugin_kill_switch.h"

namespace zelk::vpn {

DisconnectVpnUseCase::DisconnectVpnUseCase(std::shared_ptr<const DisconnectionStrategy> strategy,
                                           std::shared_ptr<VpnSessionManager> sessionManager,
                                           std::shared_ptr<KillSwitchSettingsService> killSwitchSettings,
                                           std::shared_ptr<KillSwitchPort> killSwitch)
    : _strategy(std::move(strategy)),
      _sessionManager(std::move(sessionManager)),
      _killSwitchSettings(std::move(killSwitchSettings)),
      _killSwitch(killSwitch ? std::move(killSwitch) : PluginKillSwitch::shared()) {}

QCoro::Task<DisconnectVpnResult> DisconnectVpnUseCase::execute(std::optional<QString> accessCode,
                                                               DisconnectionReason reason,
                                                               std::optional<QString> sessionId,
                                                               std::shared_ptr<VpnServicePort> service,
                                                               async::CancelToken run) const {
  // Kept for the whole run: the use case may outlive its caller's wait.
  auto strategy = _strategy;
  auto sessionManager = _sessionManager;
  auto settings = _killSwitchSettings;
  auto killSwitchControl = _killSwitch;
  QString failure;
  try {
    const bool killSwitch = co_await settings->isKillSwitchEnabled();
    // The kill-switch step is taken here rather than by the strategy, so that a connect begun
    // during the wait (which has just turned it off) is not blocked by it.
    const auto down = co_await strategy->disconnect(false, sessionId, service, run);
    // A failed stop may leave the tunnel running: blocking traffic then would lock the user out
    // while the state says disconnected.
    const bool stopped = down.metrics.phase == DisconnectionPhase::complete;
    if (killSwitch && stopped && !run.isCancelled()) {
      try {
        co_await killSwitchControl->enableKillSwitch();
      } catch (const std::exception& error) {
        app::Logger::error(QStringLiteral("Failed to enable kill switch after disconnect"),
                           QString::fromUtf8(error.what()));
      }
    }
    DisconnectVpnResult result;
    result.success = true;
    result.metrics = down.metrics;
    if (down.hadSession) {
      auto termination = co_await sessionManager->terminateSession(accessCode.value_or(QString()), reason,
                                                                   down.sessionId.value_or(QString()), 1);
      if (termination.status == SessionTerminationStatus::failed) {
        app::Logger::error(QStringLiteral("DisconnectVpnUseCase: Session termination failed: %1")
                               .arg(termination.error.value_or(QString())));
      }
      result.termination = termination;
    }
    co_return result;
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  } catch (...) {
    failure = QStringLiteral("Unknown error");
  }
  app::Logger::error(QStringLiteral("DisconnectVpnUseCase: Disconnection failed"), failure);
  DisconnectVpnResult result;
  result.error = failure;
  result.stackTrace = QString();
  co_return result;
}

}  // namespace zelk::vpn

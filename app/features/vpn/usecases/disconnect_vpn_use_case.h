#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

#include "app/features/vpn/bloc/vpn_session_manager.h"
#include "app/features/vpn/services/vpn_service_port.h"
#include "app/features/vpn/services/windows_disconnection_strategy.h"
#include "app/features/vpn/settings/kill_switch_port.h"
#include "app/features/vpn/settings/kill_switch_settings_service.h"

namespace zelk::vpn {

struct DisconnectVpnResult {
  bool success = false;
  DisconnectionMetrics metrics;
  // Absent when there was no session to end.
  std::optional<SessionTerminationResult> termination;
  std::optional<QString> error;
  std::optional<QString> stackTrace;
  bool operator==(const DisconnectVpnResult&) const = default;
};

// Takes the tunnel down, sets the kill switch and ends the backend session.
class DisconnectVpnUseCase {
 public:
  DisconnectVpnUseCase(std::shared_ptr<const DisconnectionStrategy> strategy,
                       std::shared_ptr<VpnSessionManager> sessionManager,
                       std::shared_ptr<KillSwitchSettingsService> killSwitchSettings,
                       std::shared_ptr<KillSwitchPort> killSwitch = nullptr);

  // Never throws. The tunnel is stopped for `run`; with the setting on, the kill switch goes
  // on once the tunnel is down, unless a newer operation has cancelled `run` by then.
  [[nodiscard]] QCoro::Task<DisconnectVpnResult> execute(std::optional<QString> accessCode, DisconnectionReason reason,
                                                         std::optional<QString> sessionId,
                                                         std::shared_ptr<VpnServicePort> service,
                                                         async::CancelToken run = async::CancelToken()) const;

 private:
  std::shared_ptr<const DisconnectionStrategy> _strategy;
  std::shared_ptr<VpnSessionManager> _sessionManager;
  std::shared_ptr<KillSwitchSettingsService> _killSwitchSettings;
  std::shared_ptr<KillSwitchPort> _killSwitch;
};

}  // namespace zelk::vpn

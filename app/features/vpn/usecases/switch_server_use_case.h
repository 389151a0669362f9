/*
 * Declares the use case that takes a VPN server down during a switch, with the result it hands
 * back and the timings inside it. execute builds those timings from its clock readings and the
 * disconnect's own figures, so both collaborators are given at construction and shared by its
 * calls.
 */
#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/features/servers/server.h"
#include "app/features/vpn/models/vpn_state.h"
#include "app/features/vpn/usecases/disconnect_vpn_use_case.h"
#include "foundation/time/clock.h"

namespace zelk::vpn {

struct ServerSwitchMetrics {
  time::Duration total{0};
  DisconnectionMetrics disconnect;
  servers::Server from;
  servers::Server to;
  // "ServerSwitchMetrics(total: <ms>ms, disconnect: <ms>ms, from: <name>, to: <name>)".
  [[nodiscard]] QString toString() const;
  bool operator==(const ServerSwitchMetrics&) const = default;
};

struct ServerSwitchResult {
  bool success = false;
  // execute fills this only on success; a failed switch leaves it nullopt, even if the disconnect
  // had figures.
  std::optional<ServerSwitchMetrics> metrics;
  std::optional<QString> error;
  std::optional<QString> stackTrace;
  bool operator==(const ServerSwitchResult&) const = default;
};

// Takes the current server down for a switch; the connect to the new one is the caller's.
class SwitchServerUseCase {
 public:
  // Waited after the disconnect and counted into ServerSwitchMetrics::total.
  static constexpr time::Duration kSettleDelay{300};

  explicit SwitchServerUseCase(std::shared_ptr<DisconnectVpnUseCase> disconnect,
                               time::Clock& clock = time::Clock::global());

  // Never throws.
  [[nodiscard]] QCoro::Task<ServerSwitchResult> execute(std::optional<QString> accessCode,
                                                        servers::Server currentServer, servers::Server newServer,
                                                        std::function<void(VpnSwitchingServer)> onState,
                                                        std::optional<QString> sessionId, bool useTor,
                                                        std::shared_ptr<VpnServicePort> vpnService,
                                                        async::CancelToken run = async::CancelToken()) const;

 private:
  std::shared_ptr<DisconnectVpnUseCase> _disconnect;
  // Held by reference, not owned: the clock must outlive this object and every execute still
  // suspended.
  time::Clock& _clock;
};

}  // namespace zelk::vpn

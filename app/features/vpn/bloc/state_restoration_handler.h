#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/features/servers/server.h"
#include "app/features/vpn/models/json_reading.h"
#include "app/features/vpn/models/vpn_connection_state.h"
#include "app/features/vpn/settings/kill_switch_port.h"
#include "foundation/time/clock.h"

namespace zelk::vpn {

enum class RestorationStatus { success, placeholder, error };

struct RestorationResult {
  RestorationStatus status = RestorationStatus::error;
  std::optional<servers::Server> server;
  std::optional<QString> sessionId;
  bool useTor = false;
  std::optional<QString> workerEndpoint;
  std::optional<QString> assignedIp;
  time::Duration elapsed{0};
  bool operator==(const RestorationResult&) const = default;
};

// The connection information is present only when the service reported connected.
struct ConnectionQueryResult {
  std::optional<Json> info;
};

// Rebuilds a connection that outlived the application, and switches block mode off at the
// start of a connect.
class StateRestorationHandler {
 public:
  static constexpr time::Duration kQueryLimit{800};
  static constexpr int kMaxElapsedHours = 25;

  // `servers` lists the servers (Tor only or not) to find the recorded one in; it may throw.
  using ServerLookup = std::function<QCoro::Task<QList<servers::Server>>(bool torOnly)>;

  // The container's server service.
  [[nodiscard]] static ServerLookup containerServers();

  StateRestorationHandler(std::function<QCoro::Task<VpnConnectionState>()> nativeStatus, ServerLookup servers,
                          time::Clock& clock = time::Clock::global());

  // Never throws.
  [[nodiscard]] QCoro::Task<RestorationResult> restoreFromConnectionInfo(Json info);
  [[nodiscard]] QCoro::Task<ConnectionQueryResult> queryActiveConnection();
  // Block mode off; a failure is swallowed.
  [[nodiscard]] static QCoro::Task<> clearBlockMode(std::shared_ptr<KillSwitchPort> killSwitch);

  // Whole hours below 25 and not in the future, else zero.
  [[nodiscard]] static time::Duration elapsedSince(std::int64_t connectedAtMs, const QDateTime& now);

 private:
  [[nodiscard]] QCoro::Task<servers::Server> _fetchOrCreateServer(QString id, bool useTor, std::optional<int> latency,
                                                                  Json info);

  std::function<QCoro::Task<VpnConnectionState>()> _nativeStatus;
  ServerLookup _servers;
  time::Clock& _clock;
};

}  // namespace zelk::vpn

#pragma once

#include <QCoroTask>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

#include "app/features/servers/server.h"
#include "app/features/vpn/models/vpn_state.h"
#include "app/shared/models/debug_error_info.h"

namespace zelk::vpn {

// The connection as the diagnostic record describes it.
struct ConnectionSnapshot {
  std::optional<servers::Server> server;
  std::optional<QString> sessionId;
  VpnState state;
  bool useTor = false;
  std::optional<QString> assignedIp;
  std::optional<QString> workerEndpoint;
};

// The name of the state's kind, such as "VpnConnecting".
[[nodiscard]] QString stateName(const VpnState& state);

// Builds the diagnostic record that error states carry.
class DiagnosticsHandler {
 public:
  explicit DiagnosticsHandler(std::function<ConnectionSnapshot()> snapshot);

  [[nodiscard]] QCoro::Task<shared::DebugErrorInfo> createDebugErrorInfo(std::optional<QString> code,
                                                                         std::exception_ptr error,
                                                                         QString stackTrace = {});

  // "state", then the server's name, id and country, "sessionId", "assignedIp" and
  // "torEnabled", each only when known.
  [[nodiscard]] static shared::Json contextOf(const ConnectionSnapshot& snapshot);

 private:
  std::function<ConnectionSnapshot()> _snapshot;
};

}  // namespace zelk::vpn

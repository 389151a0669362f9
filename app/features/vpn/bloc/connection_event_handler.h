/*
 * Defines the exchange between the holder of the connection and the code that interprets service
 * reports. The holder copies its values into a context, passes it in with the report and the
 * current time, and receives exactly one of three results. Two of these carry side effects that
 * the holder is to perform.
 */
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <variant>

#include "app/features/servers/server.h"
#include "app/features/vpn/models/vpn_connection_state.h"
#include "app/features/vpn/models/vpn_state.h"

namespace zelk::vpn {

// The holder's values at the moment a service report is handled.
struct ConnectionEventContext {
  VpnState currentState;
  bool userInitiatedDisconnect = false;
  std::optional<servers::Server> currentServer;
  std::optional<QString> currentSessionId;
  // Without a start time the connected state reports a duration of zero.
  std::optional<QDateTime> connectedAt;
  std::optional<QString> assignedIp;
  std::optional<QString> relayIp;
  std::int64_t relayPort = 0;
  bool useTor = false;
  // Used as the message of an error report; a general text takes its place when absent.
  std::optional<QString> lastError;
};

// The default asks for nothing. Results fill the flags by position, so reordering these fields
// would silently change their meaning.
struct ConnectionEventSideEffects {
  bool cleanupConnection = false;
  bool clearUserDisconnect = false;
  bool reEnableKillSwitch = false;
  bool operator==(const ConnectionEventSideEffects&) const = default;
};

struct ConnectionEventIgnored {
  QString reason;
  bool operator==(const ConnectionEventIgnored&) const = default;
};
struct ConnectionEventEmitState {
  VpnState state;
  ConnectionEventSideEffects sideEffects;
  bool operator==(const ConnectionEventEmitState&) const = default;
};
struct ConnectionEventEmitError {
  QString message;
  // Set when the session or the server is missing on "connected", empty for an error reported by
  // the service.
  std::optional<QString> code;
  ConnectionEventSideEffects sideEffects;
  bool operator==(const ConnectionEventEmitError&) const = default;
};
using ConnectionEventResult = std::variant<ConnectionEventIgnored, ConnectionEventEmitState, ConnectionEventEmitError>;

// Turns a report of the tunnel service into what the holder publishes and does.
class ConnectionEventHandler {
 public:
  // The time is a parameter, so equal arguments give equal results.
  [[nodiscard]] ConnectionEventResult handleStateChange(const ConnectionEventContext& context, VpnConnectionState state,
                                                        const QDateTime& now) const;
};

}  // namespace zelk::vpn

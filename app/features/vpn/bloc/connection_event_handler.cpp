/*
 * Judges a report of the tunnel service against the connection the holder believes it has, and
 * answers with a state, an error or a reason to ignore the report. Nothing is changed here:
 * cleanup and similar work is only requested through flags in the result, which the holder has to
 * carry out.
 */
#include "app/features/vpn/bloc/connection_event_handler.h"

namespace zelk::vpn {

ConnectionEventResult ConnectionEventHandler::handleStateChange(const ConnectionEventContext& context,
                                                                VpnConnectionState state, const QDateTime& now) const {
  // Comes before the switch because changing servers takes the tunnel down and up again;
  // publishing those reports would replace the switching state halfway.
  if (std::holds_alternative<VpnSwitchingServer>(context.currentState)) {
    return ConnectionEventIgnored{QStringLiteral("server switch in progress")};
  }
  const bool connected = std::holds_alternative<VpnConnected>(context.currentState);
  switch (state) {
    case VpnConnectionState::disconnected:
      return ConnectionEventEmitState{VpnDisconnected{}, {true, true, true}};
    case VpnConnectionState::connecting:
      // A late "connecting" must not push an established connection back, and without a server
      // there is nothing to show.
      if (connected || !context.currentServer) {
        return ConnectionEventIgnored{QStringLiteral("connecting without a pending connect")};
      }
      return ConnectionEventEmitState{VpnConnecting{*context.currentServer, std::nullopt}, {}};
    case VpnConnectionState::connected: {
      if (connected) {
        return ConnectionEventIgnored{QStringLiteral("already connected")};
      }
      const auto corrupted = QStringLiteral("Connection state corrupted - please reconnect");
      // A tunnel that is up without a known session cannot be described, so cleanup is requested.
      // The session is checked first: with both missing, the code is session_id_missing.
      if (!context.currentSessionId) {
        return ConnectionEventEmitError{corrupted, QStringLiteral("session_id_missing"), {true, true, false}};
      }
      if (!context.currentServer) {
        return ConnectionEventEmitError{corrupted, QStringLiteral("server_missing"), {true, true, false}};
      }
      VpnConnected up;
      up.server = *context.currentServer;
      up.sessionId = *context.currentSessionId;
      // A start 5000 ms before now gives 5000. The lower bound of zero covers a clock that was set
      // back, which would otherwise yield a negative duration.
      up.connectedFor = context.connectedAt ? time::Duration(std::max<qint64>(0, context.connectedAt->msecsTo(now)))
                                            : time::Duration(0);
      up.assignedIp = context.assignedIp;
      up.relayIp = context.relayIp;
      up.relayPort = context.relayPort;
      up.useTor = context.useTor;
      up.madeAt = now;
      return ConnectionEventEmitState{up, {}};
    }
    case VpnConnectionState::disconnecting:
      return ConnectionEventEmitState{VpnDisconnecting{}, {}};
    case VpnConnectionState::error:
      // A service error requests no side effects and carries no code.
      return ConnectionEventEmitError{context.lastError.value_or(QStringLiteral("Connection error")), std::nullopt, {}};
    case VpnConnectionState::permissionRequired:
      return ConnectionEventEmitState{VpnPermissionRequired{QStringLiteral("VPN permission is required to connect")},
                                      {}};
    case VpnConnectionState::reconnecting:
      if (!context.currentServer) {
        return ConnectionEventIgnored{QStringLiteral("reconnecting without a server")};
      }
      return ConnectionEventEmitState{VpnReconnecting{*context.currentServer, 1}, {}};
  }
  return ConnectionEventIgnored{QStringLiteral("unknown report")};
}

}  // namespace zelk::vpn

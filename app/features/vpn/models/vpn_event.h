#pragma once

#include "app/features/servers/server.h"
#include "app/features/vpn/models/vpn_connection_state.h"
#include "app/features/vpn/models/vpn_state.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <variant>

namespace zelk::vpn {

// Senders outside the engine pass useTor false (the server-list tap copies the live
// connection's value) and the signed-in access code, or "" when nobody is signed in.
struct ConnectVpn {
  servers::Server server;
  QString accessCode;
  bool useTor = false;

  bool operator==(const ConnectVpn&) const = default;
};

struct DisconnectVpn {
  bool operator==(const DisconnectVpn&) const = default;
};

struct SwitchServer {
  servers::Server server;
  QString accessCode;
  bool useTor = false;

  // "SwitchServer(server: <display name>, useTor: <true|false>)".
  [[nodiscard]] QString toString() const;

  bool operator==(const SwitchServer&) const = default;
};

struct ReconnectVpn {
  bool operator==(const ReconnectVpn&) const = default;
};

struct HandleVpnError {
  bool operator==(const HandleVpnError&) const = default;
};

struct RequestVpnPermission {
  bool operator==(const RequestVpnPermission&) const = default;
};

// Every value of the service's state stream, and the start-up check.
struct VpnConnectionStateChanged {
  VpnConnectionState state = VpnConnectionState::disconnected;

  bool operator==(const VpnConnectionStateChanged&) const = default;
};

struct CheckTorExitIp {
  bool force = false;

  bool operator==(const CheckTorExitIp&) const = default;
};

struct TorExitIpUpdated {
  QString ip;
  QString country;
  QString countryCode;
  QString city;
  QDateTime timestamp;

  bool operator==(const TorExitIpUpdated&) const = default;
};

struct TorExitIpCheckStarted {
  bool operator==(const TorExitIpCheckStarted&) const = default;
};

struct TorExitIpCheckFailed {
  QString error;

  bool operator==(const TorExitIpCheckFailed&) const = default;
};

// Nothing sends it; the leading three values mirror an error state's and are not read.
struct TriggerVpnErrorWithDebugInfo {
  QString message;
  std::optional<QString> code;
  bool retryable = true;
  shared::DebugErrorInfo debugInfo;

  bool operator==(const TriggerVpnErrorWithDebugInfo&) const = default;
};

// The application came back to the foreground.
struct RefreshVpnStateFromBackground {
  bool operator==(const RefreshVpnStateFromBackground&) const = default;
};

using VpnEvent =
    std::variant<ConnectVpn, DisconnectVpn, SwitchServer, ReconnectVpn, HandleVpnError, RequestVpnPermission,
                 VpnConnectionStateChanged, CheckTorExitIp, TorExitIpUpdated, TorExitIpCheckStarted,
                 TorExitIpCheckFailed, TriggerVpnErrorWithDebugInfo, RefreshVpnStateFromBackground>;

}  // namespace zelk::vpn

#pragma once

#include "app/features/servers/server.h"
#include "app/shared/models/debug_error_info.h"
#include "app/shared/utils/monotonic_instant.h"
#include "foundation/time/clock.h"

#include <QDateTime>
#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace zelk::vpn {

// A new engine, before the start-up check has run.
struct VpnInitial {
  bool operator==(const VpnInitial&) const = default;
};

// A connect is running: "Initializing...", then "Establishing secure tunnel...". A
// connecting report from the service has no text.
struct VpnConnecting {
  servers::Server server;
  std::optional<QString> statusText;

  bool operator==(const VpnConnecting&) const = default;
};

// A live tunnel. Entered when the service reports it up (or on restoration); left by a
// disconnect, a switch, a failure report or a Tor update (which replaces it by a copy).
struct VpnConnected {
  // The Tor values a copy takes; an absent member keeps the old value.
  struct TorUpdate {
    std::optional<QString> torExitIp;
    std::optional<QString> torExitCountry;
    std::optional<QString> torExitCountryCode;
    std::optional<QString> torExitCity;
    std::optional<QDateTime> torIpTimestamp;
    std::optional<bool> torDataFresh;
  };

  servers::Server server;
  QString sessionId;
  // How long the connection had lasted when the state was made: zero when fresh.
  time::Duration connectedFor{0};
  std::optional<QString> assignedIp;
  std::optional<QString> relayIp;
  std::int64_t relayPort = 0;
  bool useTor = false;
  std::optional<QString> torExitIp;
  std::optional<QString> torExitCountry;
  std::optional<QString> torExitCountryCode;
  std::optional<QString> torExitCity;
  bool torCheckInProgress = false;
  std::optional<QDateTime> torIpTimestamp;
  bool torDataFresh = false;

  // When this state was made, so that connectedAt stays put however late it is read. Not
  // part of the value.
  QDateTime madeAt = time::Clock::global().now();
  // The same moment on the monotonic clock, which timers count from. Not part of the value.
  shared::MonotonicInstant madeAtMonotonic = shared::MonotonicInstant::now();

  // The instant the connection began: madeAt minus connectedFor.
  [[nodiscard]] QDateTime connectedAt() const;
  // The same instant on the monotonic clock: what the connection timers count from.
  [[nodiscard]] shared::MonotonicInstant connectedSince() const { return madeAtMonotonic.before(connectedFor); }
  // Fields 1 to 8 and madeAt are kept.
  [[nodiscard]] VpnConnected copyWith(bool torCheckInProgress, const TorUpdate& update = {}) const;

  // Over the fifteen fields, madeAt left out.
  bool operator==(const VpnConnected& other) const;
};

// A user disconnect is running, or the service reports disconnecting.
struct VpnDisconnecting {
  bool operator==(const VpnDisconnecting&) const = default;
};

// After a user disconnect (also a failed one), at start-up and on the service's report. All
// instances are equal.
struct VpnDisconnected {
  bool operator==(const VpnDisconnected&) const = default;
};

struct VpnReconnecting {
  servers::Server server;
  int attempt = 1;

  bool operator==(const VpnReconnecting&) const = default;
};

// A failure the user sees as the error status.
struct VpnError {
  QString message;
  std::optional<QString> code;
  // False for what repeating the same request cannot cure.
  bool retryable = true;
  // The diagnostic record; no screen shows it.
  std::optional<shared::DebugErrorInfo> debugInfo;

  bool operator==(const VpnError&) const = default;
};

struct VpnPermissionRequired {
  QString message;

  bool operator==(const VpnPermissionRequired&) const = default;
};

// Never produced on this platform; kept so every reader handles the whole family.
struct VpnMacOSLocationError {
  bool isTranslocated = false;
  // Always empty; not part of the value.
  QString detail;
  QString message;

  bool operator==(const VpnMacOSLocationError& other) const {
    return isTranslocated == other.isTranslocated && message == other.message;
  }
};

// A server switch is running: status "vpn.disconnecting_from_country" with
// {"currentServer"}, then "vpn.connecting_to_country" with {"countryName"}.
struct VpnSwitchingServer {
  servers::Server from;
  servers::Server to;
  QString status;
  QMap<QString, QString> statusArgs;

  // "VpnSwitchingServer(from: <name>, to: <name>, status: <status>)".
  [[nodiscard]] QString toString() const;

  bool operator==(const VpnSwitchingServer&) const = default;
};

using VpnState =
    std::variant<VpnInitial, VpnConnecting, VpnConnected, VpnDisconnecting, VpnDisconnected, VpnReconnecting, VpnError,
                 VpnPermissionRequired, VpnMacOSLocationError, VpnSwitchingServer>;

}  // namespace zelk::vpn

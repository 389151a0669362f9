#pragma once

#include <QString>

#include <QHashFunctions>

#include <chrono>
#include <cstdint>
#include <optional>

namespace zelk::vpn {

// What the tunnel service reports. The Windows service never reports permissionRequired.
enum class VpnConnectionState {
  disconnected,
  connecting,
  connected,
  disconnecting,
  error,
  permissionRequired,
  reconnecting,
};

// "VpnConnectionState.<name>".
[[nodiscard]] QString toString(VpnConnectionState state);

// A report of the tunnel service's state, stamped with the run whose call caused it (the id of
// the token a connect, disconnect or reconnect was given); none when the tunnel changed by
// itself (a reading, a program's end). Converts to and from the state it reports.
struct VpnStateReport {
  VpnStateReport(VpnConnectionState reported, std::optional<std::uint64_t> by = std::nullopt)
      : state(reported), cause(by) {}
  operator VpnConnectionState() const { return state; }

  VpnConnectionState state;
  std::optional<std::uint64_t> cause;
};

// A step of the tunnel service, for its event stream.
struct VpnConnectionEvent {
  QString type;
  QString message;

  // "VpnConnectionEvent(<type>: <message>)".
  [[nodiscard]] QString toString() const;

  bool operator==(const VpnConnectionEvent&) const = default;
};

// One statistics sample of the tunnel.
struct VpnStats {
  std::int64_t tx = 0;
  std::int64_t rx = 0;
  std::chrono::milliseconds time{0};

  // "VpnStats(tx: <tx>, rx: <rx>, time: <time>)", the time as H:MM:SS.mmmmmm.
  [[nodiscard]] QString toString() const;

  bool operator==(const VpnStats&) const = default;
};

[[nodiscard]] size_t qHash(const VpnStats& stats, size_t seed = 0) noexcept;

}  // namespace zelk::vpn

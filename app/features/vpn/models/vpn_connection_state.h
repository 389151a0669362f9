#pragma once

#include <QString>

#include <QHashFunctions>

#include <chrono>
#include <cstdint>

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

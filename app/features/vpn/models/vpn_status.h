#pragma once

#include "app/features/vpn/models/vpn_state.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace zelk::vpn {

// What screens and the tray show of a state.
enum class VpnStatus { connected, connecting, disconnected, disconnecting, error, reconnecting };

// "VpnStatus.<value>".
[[nodiscard]] QString toString(VpnStatus status);

// Display values derived from any state; holds nothing of its own.
class VpnStateAdapter {
 public:
  explicit VpnStateAdapter(const VpnState& state) : _state(state) {}

  // A switch, a permission request and a location error count as disconnected.
  [[nodiscard]] VpnStatus status() const;
  // Connected states only: when the connection began, the same at every read.
  [[nodiscard]] std::optional<QDateTime> connectedAt() const;
  // The same on the monotonic clock, for elapsed times that the wall clock cannot upset.
  [[nodiscard]] std::optional<shared::MonotonicInstant> connectedSince() const;
  // The address after "IP: ": the server's public address, for a connected state else the
  // tunnel's assigned address; empty for every other state.
  [[nodiscard]] std::optional<QString> displayIp() const;

 private:
  const VpnState& _state;
};

}  // namespace zelk::vpn

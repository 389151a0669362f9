/*
 * Turns a state into display values by asking which alternative the variant holds and reading only
 * from that one. VpnStateAdapter keeps a reference and caches nothing, so the state must outlive
 * the adapter, and each call reads it anew.
 */
#include "app/features/vpn/models/vpn_status.h"

namespace zelk::vpn {

namespace {

// Treats an empty string like a missing one, so callers can fall back to another address or show
// none.
std::optional<QString> nonEmpty(const std::optional<QString>& text) {
  if (text && !text->isEmpty()) {
    return text;
  }
  return std::nullopt;
}

}  // namespace

QString toString(VpnStatus status) {
  switch (status) {
    case VpnStatus::connected:
      return QStringLiteral("VpnStatus.connected");
    case VpnStatus::connecting:
      return QStringLiteral("VpnStatus.connecting");
    case VpnStatus::disconnected:
      return QStringLiteral("VpnStatus.disconnected");
    case VpnStatus::disconnecting:
      return QStringLiteral("VpnStatus.disconnecting");
    case VpnStatus::error:
      return QStringLiteral("VpnStatus.error");
    case VpnStatus::reconnecting:
      return QStringLiteral("VpnStatus.reconnecting");
  }
  // Reached only by a value outside the enumerators. With no default above, compilers can warn
  // when a new status lacks a case.
  return {};
}

VpnStatus VpnStateAdapter::status() const {
  if (std::holds_alternative<VpnConnected>(_state)) {
    return VpnStatus::connected;
  }
  if (std::holds_alternative<VpnConnecting>(_state)) {
    return VpnStatus::connecting;
  }
  if (std::holds_alternative<VpnDisconnecting>(_state)) {
    return VpnStatus::disconnecting;
  }
  if (std::holds_alternative<VpnReconnecting>(_state)) {
    return VpnStatus::reconnecting;
  }
  if (std::holds_alternative<VpnError>(_state)) {
    return VpnStatus::error;
  }
  // Whatever was not matched above ends here, VpnInitial included; a newly added state would also
  // show as disconnected until it gets a branch.
  return VpnStatus::disconnected;
}

std::optional<QDateTime> VpnStateAdapter::connectedAt() const {
  if (const auto* connected = std::get_if<VpnConnected>(&_state)) {
    return connected->connectedAt();
  }
  return std::nullopt;
}

std::optional<shared::MonotonicInstant> VpnStateAdapter::connectedSince() const {
  if (const auto* connected = std::get_if<VpnConnected>(&_state)) {
    return connected->connectedSince();
  }
  return std::nullopt;
}

std::optional<QString> VpnStateAdapter::displayIp() const {
  if (const auto* connected = std::get_if<VpnConnected>(&_state)) {
    if (auto ip = nonEmpty(connected->server.publicIp)) {
      return ip;
    }
    return nonEmpty(connected->assignedIp);
  }
  if (const auto* connecting = std::get_if<VpnConnecting>(&_state)) {
    return nonEmpty(connecting->server.publicIp);
  }
  return std::nullopt;
}

}  // namespace zelk::vpn

/*
 * Maps the alternative held by the engine state to a fixed English tooltip, without looking at the
 * data inside it.
 */
#include "app/tray/tray_tooltip.h"

namespace zelk::app {

QString TrayTooltip::forState(const vpn::VpnState& state) {
  // The dash is U+2014; the ongoing states end in the ellipsis U+2026.
  if (std::holds_alternative<vpn::VpnError>(state)) {
    return QStringLiteral("ZELK VPN \u2014 Error");
  }
  if (std::holds_alternative<vpn::VpnReconnecting>(state)) {
    return QStringLiteral("ZELK VPN \u2014 Reconnecting\u2026");
  }
  if (std::holds_alternative<vpn::VpnDisconnecting>(state)) {
    return QStringLiteral("ZELK VPN \u2014 Disconnecting\u2026");
  }
  if (std::holds_alternative<vpn::VpnConnected>(state)) {
    return QStringLiteral("ZELK VPN \u2014 Connected");
  }
  if (std::holds_alternative<vpn::VpnConnecting>(state)) {
    return QStringLiteral("ZELK VPN \u2014 Connecting\u2026");
  }
  // States without a branch above end here, VpnInitial and VpnSwitchingServer among them. A newly
  // added alternative would too, with no compile error to point it out.
  return QStringLiteral("ZELK VPN \u2014 Disconnected");
}

}  // namespace zelk::app

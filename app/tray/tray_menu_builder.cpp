/*
 * Turns a snapshot of the status bridge and one language's strings into the six entries of the
 * tray menu. Nothing is kept between calls, so a caller takes a new snapshot and builds again
 * after a change.
 */
#include "app/tray/tray_menu_builder.h"

#include "app/core/services/app_status_bridge.h"

namespace zelk::app {

TrayMenuStatus TrayMenuStatus::fromBridge(const AppStatusBridge& bridge) {
  return TrayMenuStatus{bridge.isSignedIn(), bridge.selectedServer().has_value(), bridge.isConnected(),
                        bridge.isConnecting()};
}

window::TrayMenu TrayMenuBuilder::build(const TrayMenuStatus& status, const TrayStrings& strings) {
  // Sign-in is tested before the server, so with neither the tip asks for sign-in. With both it
  // stays connectToVpn, even while connected and the item is disabled.
  const QString connectTip = !status.signedIn    ? strings.signInToConnect
                             : !status.hasServer ? strings.selectLocation
                                                 : strings.connectToVpn;
  const QString disconnectTip = status.canDisconnect() ? strings.disconnectFromVpn : strings.notConnected;
  return {
      window::TrayMenuItem{kConnect, strings.connect, connectTip, status.canConnect()},
      window::TrayMenuItem{kDisconnect, strings.disconnect, disconnectTip, status.canDisconnect()},
      window::TrayMenuItem::separatorItem(),
      window::TrayMenuItem{kOpen, strings.openApp, std::nullopt, true},
      window::TrayMenuItem::separatorItem(),
      window::TrayMenuItem{kQuit, strings.quit, std::nullopt, true},
  };
}

}  // namespace zelk::app

/*
 * Holds the sign-in, server and connection state the tray reads, and runs two separate streams:
 * one says that state changed, the other carries tray commands. Each update stores its values
 * before announcing, so a listener that reads back sees the new ones.
 */
#include "app/core/services/app_status_bridge.h"

#include "foundation/di/service_locator.h"

#include <utility>

namespace zelk::app {

QString toString(AppTrayCommand command) {
  switch (command) {
    case AppTrayCommand::connectRequested:
      return QStringLiteral("AppTrayCommand.connectRequested");
    case AppTrayCommand::disconnectRequested:
      return QStringLiteral("AppTrayCommand.disconnectRequested");
  }
  // Reached only by a value outside the enumerators, such as a cast integer. Leaving out a default
  // label lets the compiler warn when an enumerator is added.
  return QStringLiteral("AppTrayCommand.unknown");
}

std::shared_ptr<AppStatusBridge> AppStatusBridge::instance() {
  return di::ServiceLocator::instance().get<AppStatusBridge>();
}

void AppStatusBridge::updateAuthentication(bool isAuthenticated, bool hasAccess) {
  _isAuthenticated = isAuthenticated;
  _hasAccess = hasAccess;
  _changes.add(async::Change{});
}

void AppStatusBridge::updateSelectedServer(servers::ServerInfo server) {
  _selectedServer = std::move(server);
  _changes.add(async::Change{});
}

void AppStatusBridge::updateVpnState(bool isConnected, bool isConnecting) {
  _isConnected = isConnected;
  _isConnecting = isConnecting;
  _changes.add(async::Change{});
}

void AppStatusBridge::sendConnect() { _commands.add(AppTrayCommand::connectRequested); }

void AppStatusBridge::sendDisconnect() { _commands.add(AppTrayCommand::disconnectRequested); }

}  // namespace zelk::app

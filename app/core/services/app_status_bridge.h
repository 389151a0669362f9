#pragma once

#include "app/core/services/server_info.h"
#include "foundation/async/broadcast.h"

#include <QString>

#include <memory>
#include <optional>

namespace zelk::app {

enum class AppTrayCommand { connectRequested, disconnectRequested };

// "AppTrayCommand.connectRequested" / "AppTrayCommand.disconnectRequested".
[[nodiscard]] QString toString(AppTrayCommand command);

// What the tray needs to know without talking to screens: who is signed in, the server the
// engine last used and whether the VPN is up. Every update is announced on changes(), also
// when the values stay the same; listeners read the current values themselves. UI thread only.
class AppStatusBridge {
 public:
  AppStatusBridge() = default;
  AppStatusBridge(const AppStatusBridge&) = delete;
  AppStatusBridge& operator=(const AppStatusBridge&) = delete;

  // The container's instance.
  [[nodiscard]] static std::shared_ptr<AppStatusBridge> instance();

  [[nodiscard]] bool isAuthenticated() const { return _isAuthenticated; }
  [[nodiscard]] bool hasAccess() const { return _hasAccess; }
  // Signed in when both flags are set.
  [[nodiscard]] bool isSignedIn() const { return _isAuthenticated && _hasAccess; }
  [[nodiscard]] const std::optional<servers::ServerInfo>& selectedServer() const { return _selectedServer; }
  [[nodiscard]] bool isConnected() const { return _isConnected; }
  [[nodiscard]] bool isConnecting() const { return _isConnecting; }

  void updateAuthentication(bool isAuthenticated, bool hasAccess);
  // Only the engine calls this, with the server of a session it created or restored.
  void updateSelectedServer(servers::ServerInfo server);
  void updateVpnState(bool isConnected, bool isConnecting);

  // Tray commands; they announce nothing on changes().
  void sendConnect();
  void sendDisconnect();

  [[nodiscard]] async::Broadcast<async::Change>& changes() { return _changes; }
  [[nodiscard]] async::Broadcast<AppTrayCommand>& commands() { return _commands; }

 private:
  bool _isAuthenticated = false;
  bool _hasAccess = false;
  std::optional<servers::ServerInfo> _selectedServer;
  bool _isConnected = false;
  bool _isConnecting = false;
  async::Broadcast<async::Change> _changes;
  async::Broadcast<AppTrayCommand> _commands;
};

}  // namespace zelk::app

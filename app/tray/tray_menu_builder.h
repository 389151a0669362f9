#pragma once

#include "app/tray/tray_localization.h"
#include "foundation/window/tray_menu_item.h"

namespace zelk::app {

class AppStatusBridge;

// What the tray menu is built from, read off the status bridge.
struct TrayMenuStatus {
  bool signedIn = false;
  bool hasServer = false;
  bool connected = false;
  bool connecting = false;

  [[nodiscard]] static TrayMenuStatus fromBridge(const AppStatusBridge& bridge);

  [[nodiscard]] bool canConnect() const { return signedIn && hasServer && !connected && !connecting; }
  // Whatever the sign-in: after a sign-out the tunnel stays up and the tray is the one
  // place left to stop it.
  [[nodiscard]] bool canDisconnect() const { return connected || connecting; }

  bool operator==(const TrayMenuStatus&) const = default;
};

// Connect, disconnect, separator, open, separator, quit.
class TrayMenuBuilder {
 public:
  static inline const QString kConnect = QStringLiteral("connect");
  static inline const QString kDisconnect = QStringLiteral("disconnect");
  static inline const QString kOpen = QStringLiteral("open");
  static inline const QString kQuit = QStringLiteral("quit");

  [[nodiscard]] static window::TrayMenu build(const TrayMenuStatus& status, const TrayStrings& strings);

  TrayMenuBuilder() = delete;
};

}  // namespace zelk::app

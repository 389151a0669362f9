#pragma once

#include "foundation/async/subscription.h"
#include "foundation/window/tray_manager.h"
#include "foundation/window/window_manager.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>

namespace zelk::vpn {
class VpnConnectionBloc;
}

namespace zelk::app {

class AppStatusBridge;

// The tray icon of the running application: its icon, its tooltip following the engine,
// its menu following the status bridge, and the connect, disconnect, open and quit
// commands. It never talks to screens; what it knows comes from the bridge.
class WindowsTray : public QObject {
  Q_OBJECT

 public:
  WindowsTray(window::WindowManager& windows, std::shared_ptr<AppStatusBridge> bridge, QObject* parent = nullptr);
  ~WindowsTray() override;

  // Every bridge change rebuilds the menu. Taken before the first menu is built, so no
  // change made meanwhile is lost.
  void subscribeToBridge();
  // Icon, tooltip "ZELK VPN", the first menu, the click handlers, and closing the window
  // hides it from then on, while the tray is there to bring it back.
  void setup(const QString& executablePath, const QString& executableDir);
  // Each new engine state goes to the bridge, the tooltip and the menu.
  void bindToVpnStatus(std::shared_ptr<vpn::VpnConnectionBloc> bloc);

  void rebuildMenu();
  QCoro::Task<> handleConnect();
  QCoro::Task<> handleDisconnect();

  // Whether a hidden window could be brought back through the tray.
  [[nodiscard]] bool offersWayBack() const;

  [[nodiscard]] window::TrayManager& tray() { return *_tray; }

 Q_SIGNALS:
  // The user chose quit; the application's exit path takes it from here.
  void quitRequested();

 private:
  void _onItemClicked(const QString& key);
  void _onLeftButtonDown();
  void _showAndFocus();

  window::WindowManager& _windows;
  std::shared_ptr<AppStatusBridge> _bridge;
  window::TrayManager* _tray;
  async::Subscription _bridgeChanges;
  async::Subscription _vpnStates;
};

}  // namespace zelk::app

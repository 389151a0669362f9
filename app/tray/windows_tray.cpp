/*
 * Connects the tray icon with the status bridge, the VPN engine and the main window. A menu click
 * is announced on the bridge and then handled here, which may send an event to the engine. The
 * engine's states come back through bindToVpnStatus, which updates the bridge, the tooltip and the
 * menu. The menu is built from the bridge alone, so the bridge must be up to date before a
 * rebuild.
 */
#include "app/tray/windows_tray.h"

#include "app/core/services/app_status_bridge.h"
#include "app/tray/tray_icon_source.h"
#include "app/tray/tray_localization.h"
#include "app/tray/tray_menu_builder.h"
#include "app/tray/tray_tooltip.h"
#include "app/features/auth/auth_bloc.h"
#include "app/features/vpn/bloc/vpn_connection_bloc.h"
#include "foundation/di/service_locator.h"
#include "foundation/failure/failure_text.h"

#include <QLoggingCategory>

#include <exception>

namespace zelk::app {

namespace {
Q_LOGGING_CATEGORY(lcTray, "zelk.tray")

}  // namespace

// The tray manager is a child of this object and is deleted with it. The window manager is held by
// reference only and must outlive the tray.
WindowsTray::WindowsTray(window::WindowManager& windows, std::shared_ptr<AppStatusBridge> bridge, QObject* parent)
    : QObject(parent), _windows(windows), _bridge(std::move(bridge)), _tray(new window::TrayManager(this)) {
  connect(_tray, &window::TrayManager::itemClicked, this, &WindowsTray::_onItemClicked);
  connect(_tray, &window::TrayManager::leftButtonDown, this, &WindowsTray::_onLeftButtonDown);
}

WindowsTray::~WindowsTray() = default;

void WindowsTray::subscribeToBridge() {
  // The change itself is ignored, because rebuildMenu reads the whole status again. The callback
  // uses this directly, so it must not run once the tray is gone.
  _bridgeChanges = _bridge->changes().listen([this](const async::Change&) { rebuildMenu(); });
}

void WindowsTray::setup(const QString& executablePath, const QString& executableDir) {
  qCDebug(lcTray).noquote() << "Windows Tray: Setting up system tray...";
  const auto icon = TrayIconSource::resolve(executablePath, executableDir);
  // A failed lookup is only logged: setup goes on with whatever icon the result carries, and an
  // empty path is logged as the built-in one.
  if (!icon.failure.isEmpty()) {
    qCDebug(lcTray).noquote() << "Windows Tray: Failed to set icon: " + icon.failure;
  }
  qCDebug(lcTray).noquote() << "Windows Tray: Icon path = " +
                                   (icon.path.isEmpty() ? QStringLiteral("(built-in)") : icon.path);
  _tray->setIcon(icon.icon);
  qCDebug(lcTray).noquote() << "Windows Tray: Icon set successfully";
  _tray->setToolTip(TrayTooltip::kInitial);
  rebuildMenu();
  _tray->show();
  // The window manager may keep this callback longer than the tray lives. The QPointer then turns
  // null and the answer is false, so a window is not hidden with nothing to bring it back.
  _windows.setWayBack([self = QPointer<WindowsTray>(this)] { return self && self->offersWayBack(); });
  _windows.setPreventClose(true);
  // The tray host tests wait for this text in the program's output before they act, so a change of
  // wording must be made there as well.
  qCDebug(lcTray).noquote() << "Windows Tray: Setup complete";
}

bool WindowsTray::offersWayBack() const { return window::TrayManager::isSystemTrayAvailable() && _tray->isVisible(); }

void WindowsTray::bindToVpnStatus(std::shared_ptr<vpn::VpnConnectionBloc> bloc) {
  _vpnStates = bloc->listen([this](const vpn::VpnState& state) {
    // The bridge comes first because rebuildMenu reads it; the other way round the menu would show
    // the state before this one. VpnConnected passes true, false and VpnConnecting passes false,
    // true.
    _bridge->updateVpnState(std::holds_alternative<vpn::VpnConnected>(state),
                            std::holds_alternative<vpn::VpnConnecting>(state));
    _tray->setToolTip(TrayTooltip::forState(state));
    rebuildMenu();
  });
}

void WindowsTray::rebuildMenu() {
  // The strings are fetched on each build, so a changed language shows at the next rebuild. The
  // change alone does not cause one here.
  _tray->setMenu(TrayMenuBuilder::build(TrayMenuStatus::fromBridge(*_bridge), TrayLocalization::getAll()));
}

QCoro::Task<> WindowsTray::handleConnect() {
  // Three outcomes: with sign-in and server the engine is asked to connect; without a server, or
  // without sign-in, the tooltip says what is needed and the window comes forward.
  if (_bridge->isSignedIn() && _bridge->selectedServer()) {
    std::exception_ptr failure;
    try {
      auto& container = di::ServiceLocator::instance();
      auto vpnBloc = container.get<vpn::VpnConnectionBloc>();
      auto authBloc = container.get<auth::AuthBloc>();
      const auto server = servers::fromServerInfo(*_bridge->selectedServer());
      // Stays empty unless the auth state is AuthAuthenticated; the connect event is sent either
      // way.
      QString accessCode;
      if (const auto* signedIn = std::get_if<auth::AuthAuthenticated>(&authBloc->state())) {
        accessCode = signedIn->accessCode.code;
      }
      vpnBloc->add(vpn::ConnectVpn{server, accessCode, false});
      // Inside the try and after the lookups, so when one of them throws the tooltip keeps its
      // former text.
      _tray->setToolTip(TrayLocalization::get(QStringLiteral("connecting")));
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      qCDebug(lcTray).noquote() << "Tray connect error: " + failure::textOf(failure);
      _showAndFocus();
    }
  } else if (_bridge->isSignedIn()) {
    _tray->setToolTip(TrayLocalization::get(QStringLiteral("select_location")));
    _showAndFocus();
  } else {
    _tray->setToolTip(TrayLocalization::get(QStringLiteral("sign_in_to_connect")));
    _showAndFocus();
  }
  // Nothing is awaited above; this statement is what makes the function a coroutine that returns a
  // task.
  co_return;
}

QCoro::Task<> WindowsTray::handleDisconnect() {
  try {
    di::ServiceLocator::instance().get<vpn::VpnConnectionBloc>()->add(vpn::DisconnectVpn{});
  } catch (...) {
    qCDebug(lcTray).noquote() << "Tray disconnect error: " + failure::textOf(std::current_exception());
  }
  // Outside the try, so the tooltip changes even when the engine could not be reached.
  _tray->setToolTip(TrayLocalization::get(QStringLiteral("disconnecting")));
  rebuildMenu();
  co_return;
}

// The bridge hears of a connect or disconnect before the handler runs, whatever comes of it. The
// completion callbacks are empty because the handlers report their own failures. A key that
// matches none of the four is ignored.
void WindowsTray::_onItemClicked(const QString& key) {
  if (key == TrayMenuBuilder::kConnect) {
    _bridge->sendConnect();
    QCoro::connect(handleConnect(), this, [] {});
  } else if (key == TrayMenuBuilder::kDisconnect) {
    _bridge->sendDisconnect();
    QCoro::connect(handleDisconnect(), this, [] {});
  } else if (key == TrayMenuBuilder::kOpen) {
    _showAndFocus();
  } else if (key == TrayMenuBuilder::kQuit) {
    Q_EMIT quitRequested();
  }
}

// A minimised window is expected to count as not visible here, so a click restores it instead of
// hiding it.
void WindowsTray::_onLeftButtonDown() {
  if (_windows.isVisible()) {
    _windows.hide();
  } else {
    _showAndFocus();
  }
}

void WindowsTray::_showAndFocus() {
  // Shown first, since a hidden window cannot take the focus.
  _windows.show();
  _windows.focus();
}

}  // namespace zelk::app

/*
 * Puts the state and events of the two holders behind one port for the server views. Reads and
 * subscriptions pass straight to the holder; events go the other way through add(). Either holder
 * may be null, and each call then falls back to an initial state, an empty subscription or a
 * dropped event. The access code and the tab switch bypass the holders and are looked up on each
 * call.
 */
#include "app/screens/servers/servers_screen_port.h"

#include "app/core/navigation/main_shell_navigator.h"
#include "app/features/auth/auth_bloc.h"
#include "app/features/vpn/bloc/vpn_connection_bloc.h"
#include "foundation/di/service_locator.h"
#include "foundation/view/provider.h"

#include <QLoggingCategory>

namespace zelk::screens {

Q_LOGGING_CATEGORY(lcServersPort, "zelk.screens.servers_port")

std::shared_ptr<ServersScreenPort> ServersScreenPort::of(const QWidget* widget) {
  // An offered port wins over the holders, which lets a test or a parent view replace both at
  // once.
  if (auto offered = view::Provider<ServersScreenPort>::of(widget)) {
    return offered;
  }
  auto serverBloc = view::Provider<servers::ServerBloc>::of(widget);
  auto vpnBloc = view::Provider<vpn::VpnConnectionBloc>::of(widget);
  if (!serverBloc && !vpnBloc) {
    return nullptr;
  }
  // One holder is enough: with only a ServerBloc, vpnState() stays VpnInitial and addVpnEvent()
  // does nothing. Each call that gets here makes a new port over the same shared holders.
  return std::make_shared<BlocServersScreenPort>(std::move(serverBloc), std::move(vpnBloc));
}

BlocServersScreenPort::BlocServersScreenPort(std::shared_ptr<servers::ServerBloc> servers,
                                             std::shared_ptr<vpn::VpnConnectionBloc> vpn)
    : _servers(std::move(servers)), _vpn(std::move(vpn)) {}

const servers::ServerState& BlocServersScreenPort::serverState() const {
  // The fallback is a member because a reference is returned; a local default would dangle.
  return _servers ? _servers->state() : _noServers;
}

const vpn::VpnState& BlocServersScreenPort::vpnState() const { return _vpn ? _vpn->state() : _noVpn; }

async::Subscription BlocServersScreenPort::onServerState(std::function<void(const servers::ServerState&)> cb) {
  // Without a holder the callback is discarded and never runs.
  return _servers ? _servers->listen(std::move(cb)) : async::Subscription{};
}

async::Subscription BlocServersScreenPort::onVpnState(std::function<void(const vpn::VpnState&)> cb) {
  return _vpn ? _vpn->listen(std::move(cb)) : async::Subscription{};
}

void BlocServersScreenPort::addServerEvent(servers::ServerEvent event) {
  if (_servers) {
    _servers->add(std::move(event));
  }
}

void BlocServersScreenPort::addVpnEvent(vpn::VpnEvent event) {
  if (_vpn) {
    _vpn->add(std::move(event));
  }
}

QString BlocServersScreenPort::accessCode() const {
  auto& locator = di::ServiceLocator::instance();
  // Asked before get(), so an unregistered AuthBloc reads as signed out.
  if (!locator.isRegistered<auth::AuthBloc>()) {
    return {};
  }
  const auto bloc = locator.get<auth::AuthBloc>();
  if (const auto* signedIn = std::get_if<auth::AuthAuthenticated>(&bloc->state())) {
    return signedIn->accessCode.code;
  }
  return {};
}

bool BlocServersScreenPort::showTab(const QWidget* context, int tab) {
  // A null context skips the lookup and ends in the same false as a widget outside a shell.
  const auto shell = context ? app::MainShellNavigator::of(context) : nullptr;
  if (!shell) {
    // Outside the application shell a pick only selects.
    qCDebug(lcServersPort) << "no shell above the server list";
    return false;
  }
  shell->onNavTap(tab);
  return true;
}

}  // namespace zelk::screens

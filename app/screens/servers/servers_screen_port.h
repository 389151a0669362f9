#pragma once

#include "app/features/servers/server_bloc.h"
#include "app/features/vpn/models/vpn_event.h"
#include "app/features/vpn/models/vpn_state.h"
#include "foundation/async/subscription.h"

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace zelk::vpn {
class VpnConnectionBloc;
}

namespace zelk::screens {

// What the server views read and send: the server list holder, the connection holder, the
// signed-in access code and the shell's tab switch. The screens take it from the tree
// (Provider<ServersScreenPort>), or build it from the holders the root view provides.
class ServersScreenPort {
 public:
  virtual ~ServersScreenPort() = default;

  [[nodiscard]] virtual const servers::ServerState& serverState() const = 0;
  [[nodiscard]] virtual const vpn::VpnState& vpnState() const = 0;
  // Called with every new state after the current one.
  [[nodiscard]] virtual async::Subscription onServerState(std::function<void(const servers::ServerState&)> cb) = 0;
  [[nodiscard]] virtual async::Subscription onVpnState(std::function<void(const vpn::VpnState&)> cb) = 0;

  virtual void addServerEvent(servers::ServerEvent event) = 0;
  virtual void addVpnEvent(vpn::VpnEvent event) = 0;

  // The code of the container's AuthBloc when it is signed in, else "".
  [[nodiscard]] virtual QString accessCode() const = 0;
  // Switches the shell that `context` lies in to `tab`; false outside a shell.
  virtual bool showTab(const QWidget* context, int tab) = 0;

  // The port offered above `widget`, else one over the ServerBloc and VpnConnectionBloc
  // found there; null when neither holder is provided.
  [[nodiscard]] static std::shared_ptr<ServersScreenPort> of(const QWidget* widget);
};

// The port over the real holders.
class BlocServersScreenPort final : public ServersScreenPort {
 public:
  BlocServersScreenPort(std::shared_ptr<servers::ServerBloc> servers, std::shared_ptr<vpn::VpnConnectionBloc> vpn);

  [[nodiscard]] const servers::ServerState& serverState() const override;
  [[nodiscard]] const vpn::VpnState& vpnState() const override;
  [[nodiscard]] async::Subscription onServerState(std::function<void(const servers::ServerState&)> cb) override;
  [[nodiscard]] async::Subscription onVpnState(std::function<void(const vpn::VpnState&)> cb) override;
  void addServerEvent(servers::ServerEvent event) override;
  void addVpnEvent(vpn::VpnEvent event) override;
  [[nodiscard]] QString accessCode() const override;
  bool showTab(const QWidget* context, int tab) override;

 private:
  std::shared_ptr<servers::ServerBloc> _servers;
  std::shared_ptr<vpn::VpnConnectionBloc> _vpn;
  vpn::VpnState _noVpn = vpn::VpnInitial{};
  servers::ServerState _noServers;
};

}  // namespace zelk::screens

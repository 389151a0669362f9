#pragma once

#include "app/core/di/di_module.h"
#include "app/features/tor/tor_exit_ip_service.h"
#include "app/features/vpn/services/windows_vpn_service.h"
#include "foundation/time/clock.h"

namespace zelk::app {

// What the engine's service is built with; the defaults run the real tunnel programs.
struct VpnDiOptions {
  vpn::TunnelClientFactory tunnelClients;
  vpn::WindowsVpnServiceSettings service;
  tor::TorExitIpServiceSettings tor;
  time::Clock* clock = nullptr;
};

// The engine's settings services, the status bridge, the Tor exit-address service, the
// Windows VPN service and the one connection state holder.
class VpnDiModule final : public DiModule {
 public:
  explicit VpnDiModule(VpnDiOptions options = {}) : _options(std::move(options)) {}
  [[nodiscard]] int priority() const override { return 10; }
  [[nodiscard]] const char* name() const override { return "VpnDiModule"; }
  QCoro::Task<> registerIn(di::ServiceLocator& container) override;

 private:
  VpnDiOptions _options;
};

}  // namespace zelk::app

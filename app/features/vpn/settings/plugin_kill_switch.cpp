/*
 * Passes the port's virtual calls on to the static control functions; awaiting them lets their
 * exceptions reach the caller.
 */
#include "app/features/vpn/settings/plugin_kill_switch.h"

#include "app/features/vpn/settings/kill_switch_control_service.h"

namespace zelk::vpn {

std::shared_ptr<KillSwitchPort> PluginKillSwitch::shared() {
  // Created on the first call, and by one thread only, as for every function-local static.
  static const auto instance = std::make_shared<PluginKillSwitch>();
  return instance;
}

QCoro::Task<> PluginKillSwitch::enableKillSwitch() { co_await KillSwitchControlService::enableKillSwitch(); }

QCoro::Task<> PluginKillSwitch::disableKillSwitchOnly() { co_await KillSwitchControlService::disableKillSwitchOnly(); }

}  // namespace zelk::vpn

#pragma once

#include <memory>

#include "app/features/vpn/settings/kill_switch_port.h"

namespace zelk::vpn {

// The kill switch of the outside service, through the native plugin.
class PluginKillSwitch final : public KillSwitchPort {
 public:
  // A shared instance, for holders built without one.
  [[nodiscard]] static std::shared_ptr<KillSwitchPort> shared();

  QCoro::Task<> enableKillSwitch() override;
  QCoro::Task<> disableKillSwitchOnly() override;
};

}  // namespace zelk::vpn

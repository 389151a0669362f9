#pragma once

#include <QCoroTask>

namespace zelk::vpn {

// Switches block mode on or off; what the engine and the sign-in need of the kill switch.
class KillSwitchPort {
 public:
  virtual ~KillSwitchPort() = default;

  // Block mode on, letting through the backend and the local machine; a failure is thrown.
  virtual QCoro::Task<> enableKillSwitch() = 0;
  // Block mode off; a failure is thrown.
  virtual QCoro::Task<> disableKillSwitchOnly() = 0;
};

}  // namespace zelk::vpn

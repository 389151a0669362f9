#pragma once

#include "plugin/app/allowlist.h"

#include <QCoroTask>
#include <QString>

namespace zelk::vpn {

// Switches the outside service's block mode through the native plugin.
class KillSwitchControlService {
 public:
  // Block mode on, letting through the backend and the local machine. A failure of the
  // channel call is logged and rethrown; a reply of false counts as done.
  static QCoro::Task<> enableKillSwitch();
  // Block mode off with an empty allowlist; failures as above.
  static QCoro::Task<> disableKillSwitchOnly();

  // The backend's API host, its base domain and every subdomain of it, then "localhost" and
  // "127.0.0.1", without repeats. An address literal has no base domain of its own.
  [[nodiscard]] static plugin::Allowlist blockModeAllowlist(const QString& apiBaseUrl);

  KillSwitchControlService() = delete;
};

}  // namespace zelk::vpn

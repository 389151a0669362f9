#pragma once

#include "foundation/process/process_launcher.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace zelk::v2ray {

// Accepts only host:port: a host name, a dotted quad or a bracketed IPv6 literal, and a port
// from 1 to 65535. Nothing else ever reaches the system's proxy settings.
[[nodiscard]] bool isValidProxyAddress(const QString& address);

// The commands themselves: proxy_commands.h.

// Sets or clears the system proxy for this user.
class SystemProxyControl {
 public:
  virtual ~SystemProxyControl() = default;
  // Runs to its end; failures of the commands are ignored. `address` is valid or "".
  virtual QCoro::Task<> apply(QString address, std::function<void(const QString&)> log) = 0;
};

// The implementation for this platform.
[[nodiscard]] std::shared_ptr<SystemProxyControl> makeSystemProxyControl(
    std::shared_ptr<process::ProcessLauncher> launcher);

}  // namespace zelk::v2ray

#include "v2ray_desktop_client/utils/system_proxy_control.h"

namespace zelk::v2ray {

namespace {

// The proxy settings this client drives are Windows ones; elsewhere it only says so.
class PosixSystemProxyControl final : public SystemProxyControl {
 public:
  QCoro::Task<> apply(QString address, std::function<void(const QString&)> log) override {
    log(address.isEmpty() ? QStringLiteral("[Proxy] System proxy is not supported on this platform; nothing to clear")
                          : QStringLiteral("[Proxy] System proxy is not supported on this platform; not set"));
    co_return;
  }
};

}  // namespace

std::shared_ptr<SystemProxyControl> makeSystemProxyControl(std::shared_ptr<process::ProcessLauncher>) {
  return std::make_shared<PosixSystemProxyControl>();
}

}  // namespace zelk::v2ray

#include "v2ray_desktop_client/utils/system_proxy_control.h"

#include <windows.h>

namespace zelk::v2ray {

namespace {

constexpr time::Duration kCommandTimeout{15000};

QString systemDirectory() {
  wchar_t buffer[MAX_PATH] = {};
  const auto length = GetSystemDirectoryW(buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return {};
  }
  return QString::fromWCharArray(buffer, static_cast<int>(length));
}

class WindowsSystemProxyControl final : public SystemProxyControl {
 public:
  explicit WindowsSystemProxyControl(std::shared_ptr<process::ProcessLauncher> launcher)
      : _launcher(std::move(launcher)) {}

  QCoro::Task<> apply(QString address, std::function<void(const QString&)> log) override {
    const auto directory = systemDirectory();
    if (directory.isEmpty()) {
      log(QStringLiteral("[Proxy] System directory not found; system proxy left unchanged"));
      co_return;
    }
    const auto launcher = _launcher;
    for (auto command : windowsProxyCommands(directory, address)) {
      try {
        (void)co_await launcher->run(std::move(command), kCommandTimeout);
      } catch (const std::exception&) {
        // Each step is best effort; the next one still runs.
      }
    }
  }

 private:
  std::shared_ptr<process::ProcessLauncher> _launcher;
};

}  // namespace

std::shared_ptr<SystemProxyControl> makeSystemProxyControl(std::shared_ptr<process::ProcessLauncher> launcher) {
  return std::make_shared<WindowsSystemProxyControl>(std::move(launcher));
}

}  // namespace zelk::v2ray

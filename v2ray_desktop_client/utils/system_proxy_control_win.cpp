#include "v2ray_desktop_client/utils/system_proxy_control.h"

#include "v2ray_desktop_client/utils/system_proxy_win.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <QCoroFuture>

namespace zelk::v2ray {

namespace {

constexpr unsigned long kCommandTimeoutMs = 15000;

class WindowsSystemProxyControl final : public SystemProxyControl {
 public:
  QCoro::Task<> apply(QString address, std::function<void(const QString&)> log) override {
    const std::wstring directory = win::systemDirectory();
    if (directory.empty()) {
      log(QStringLiteral("[Proxy] System directory not found; system proxy left unchanged"));
      co_return;
    }
    // The commands run to their end one after the other: on a thread of the pool, not the UI thread.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, directory, wide = address.toStdWString()] {
      win::applySystemProxy(directory, wide, kCommandTimeoutMs);
      promise->finish();
    });
    co_await future;
  }
};

}  // namespace

// The commands are started here directly, each bound to the application like every child.
std::shared_ptr<SystemProxyControl> makeSystemProxyControl(std::shared_ptr<process::ProcessLauncher>) {
  return std::make_shared<WindowsSystemProxyControl>();
}

}  // namespace zelk::v2ray

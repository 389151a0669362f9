#include "foundation/launch/url_launcher.h"

#include "foundation/launch/url_handler_win.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <QCoroFuture>

#include <memory>

namespace zelk::launch {

namespace {

class WindowsUrlLauncher final : public UrlLauncherPlatform {
 public:
  QCoro::Task<bool> hasHandler(QString scheme) override { co_return win::hasUrlHandler(scheme.toStdWString()); }

  QCoro::Task<bool> open(QUrl url) override {
    // Percent-encoded, so the handler gets the link as one argument.
    const std::wstring encoded = url.toString(QUrl::FullyEncoded).toStdWString();
    // The shell can take seconds to start the handler: not on the UI thread.
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, encoded] {
      promise->addResult(win::openUrl(encoded));
      promise->finish();
    });
    co_return co_await future;
  }
};

}  // namespace

std::unique_ptr<UrlLauncherPlatform> UrlLauncherPlatform::create() { return std::make_unique<WindowsUrlLauncher>(); }

}  // namespace zelk::launch

#include "foundation/launch/url_launcher.h"

#include <QDesktopServices>
#include <QFuture>
#include <QPromise>
#include <QSettings>
#include <QThreadPool>

#include <QCoroFuture>

#include <memory>

namespace zelk::launch {

namespace {

class WindowsUrlLauncher final : public UrlLauncherPlatform {
 public:
  QCoro::Task<bool> hasHandler(QString scheme) override {
    // A registered protocol is a class key marked "URL Protocol".
    QSettings key(QStringLiteral("HKEY_CLASSES_ROOT\\") + scheme, QSettings::NativeFormat);
    co_return key.contains(QStringLiteral("URL Protocol"));
  }

  QCoro::Task<bool> open(QUrl url) override {
    // The shell can take seconds to start the handler: not on the UI thread.
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, url] {
      promise->addResult(QDesktopServices::openUrl(url));
      promise->finish();
    });
    co_return co_await future;
  }
};

}  // namespace

std::unique_ptr<UrlLauncherPlatform> UrlLauncherPlatform::create() { return std::make_unique<WindowsUrlLauncher>(); }

}  // namespace zelk::launch

#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace zelk::launch {

// What the platform does for the launcher: whether an application is registered for a
// scheme, and handing a URL to the system.
class UrlLauncherPlatform {
 public:
  virtual ~UrlLauncherPlatform() = default;
  // Whether some application is registered to open links of `scheme` (lower case).
  [[nodiscard]] virtual QCoro::Task<bool> hasHandler(QString scheme) = 0;
  // Opens the URL in the application registered for it; false when the system refused.
  [[nodiscard]] virtual QCoro::Task<bool> open(QUrl url) = 0;

  // The implementation of this operating system.
  [[nodiscard]] static std::unique_ptr<UrlLauncherPlatform> create();
};

// Opens links in other applications (the browser, a messenger). Qt has no "can open" query:
// http and https can always be opened, other schemes only where an application is registered
// for them. Neither call blocks the UI thread, and neither throws: failures are logged and
// reported as false.
class UrlLauncher {
 public:
  explicit UrlLauncher(std::unique_ptr<UrlLauncherPlatform> platform = UrlLauncherPlatform::create());

  [[nodiscard]] static UrlLauncher& instance();

  [[nodiscard]] QCoro::Task<bool> canLaunch(QUrl url);
  // Opens the URL in an external application.
  [[nodiscard]] QCoro::Task<bool> launch(QUrl url);

 private:
  std::shared_ptr<UrlLauncherPlatform> _platform;
};

}  // namespace zelk::launch

/*
 * Decides whether a link can be opened and hands it to the platform's implementation, in
 * coroutines that yield a bool. Both calls first refuse unusable URLs; canLaunch() then answers
 * web links itself and asks the platform about other schemes, while launch() leaves the outcome to
 * the platform. launch() does not need canLaunch() to have been called.
 */
#include "foundation/launch/url_launcher.h"

#include <QLoggingCategory>

#include <exception>

namespace zelk::launch {

namespace {
Q_LOGGING_CATEGORY(lcLauncher, "zelk.launch.url")

bool isWeb(const QString& scheme) { return scheme == QLatin1String("http") || scheme == QLatin1String("https"); }

// A link's scheme can be checked without asking the system when it is plainly unusable.
bool isUsable(const QUrl& url) { return url.isValid() && !url.scheme().isEmpty() && !url.isRelative(); }
}  // namespace

UrlLauncher::UrlLauncher(std::unique_ptr<UrlLauncherPlatform> platform) : _platform(std::move(platform)) {}

UrlLauncher& UrlLauncher::instance() {
  static UrlLauncher launcher;
  return launcher;
}

QCoro::Task<bool> UrlLauncher::canLaunch(QUrl url) {
  if (!isUsable(url)) {
    co_return false;
  }
  const QString scheme = url.scheme().toLower();
  if (isWeb(scheme)) {
    co_return url.host().isEmpty() ? false : true;
  }
  // The coroutine holds its own reference, so the platform outlives a launcher that is destroyed
  // while the answer is pending.
  auto platform = _platform;
  try {
    co_return co_await platform->hasHandler(scheme);
  } catch (const std::exception& error) {
    qCWarning(lcLauncher) << "Could not look up a handler for" << scheme << ":" << error.what();
  } catch (...) {
    qCWarning(lcLauncher) << "Could not look up a handler for" << scheme;
  }
  co_return false;
}

QCoro::Task<bool> UrlLauncher::launch(QUrl url) {
  if (!isUsable(url)) {
    qCWarning(lcLauncher) << "Not a link that can be opened:" << url.toDisplayString();
    co_return false;
  }
  // Shared for the same reason as in canLaunch(): nothing after the co_await may touch the
  // launcher's members.
  auto platform = _platform;
  try {
    const bool opened = co_await platform->open(url);
    // A refusal is logged differently from an exception, though the caller sees false for both.
    if (!opened) {
      qCWarning(lcLauncher) << "The system did not open" << url.scheme() << "link";
    }
    co_return opened;
  } catch (const std::exception& error) {
    qCWarning(lcLauncher) << "Opening a" << url.scheme() << "link failed:" << error.what();
  } catch (...) {
    qCWarning(lcLauncher) << "Opening a" << url.scheme() << "link failed";
  }
  co_return false;
}

}  // namespace zelk::launch

#include "foundation/launch/url_launcher.h"

#include <QCoroProcess>
#include <QCoroTimer>
#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <chrono>

namespace zelk::launch {

namespace {

using namespace std::chrono_literals;

// xdg-mime answers from local files; a desktop without it has no handlers to ask about.
constexpr auto kQueryLimit = 3s;

class PosixUrlLauncher final : public UrlLauncherPlatform {
 public:
  QCoro::Task<bool> hasHandler(QString scheme) override {
    // The scheme goes into the program's arguments, never through a shell; still, only
    // what a scheme can be is asked about.
    static const QRegularExpression valid(QStringLiteral("^[a-z][a-z0-9+.-]*$"));
    if (!valid.match(scheme).hasMatch()) {
      co_return false;
    }
    QProcess process;
    process.start(QStringLiteral("xdg-mime"),
                  {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme});
    auto coro = qCoro(process);
    if (!co_await coro.waitForStarted(kQueryLimit)) {
      co_return false;
    }
    if (!co_await coro.waitForFinished(kQueryLimit)) {
      process.kill();
      process.waitForFinished(100);
      co_return false;
    }
    co_return process.exitStatus() == QProcess::NormalExit&& process.exitCode() == 0 &&
        !process.readAllStandardOutput().trimmed().isEmpty();
  }

  QCoro::Task<bool> open(QUrl url) override {
    // Given to the system from the event loop, after the tap that asked for it has been handled.
    co_await QCoro::sleepFor(0ms);
    co_return QDesktopServices::openUrl(url);
  }
};

}  // namespace

std::unique_ptr<UrlLauncherPlatform> UrlLauncherPlatform::create() { return std::make_unique<PosixUrlLauncher>(); }

}  // namespace zelk::launch

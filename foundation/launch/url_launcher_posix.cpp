#include "foundation/launch/url_launcher.h"

#include "foundation/process/run.h"

#include <QCoroTimer>
#include <QDesktopServices>
#include <QRegularExpression>

#include <chrono>

namespace zelk::launch {

namespace {

using namespace std::chrono_literals;

// xdg-mime answers from local files; a desktop without it has no handlers to ask about.
constexpr time::Duration kQueryLimit = 3s;

class PosixUrlLauncher final : public UrlLauncherPlatform {
 public:
  QCoro::Task<bool> hasHandler(QString scheme) override {
    // The scheme goes into the program's arguments, never through a shell; still, only
    // what a scheme can be is asked about.
    static const QRegularExpression valid(QStringLiteral("^[a-z][a-z0-9+.-]*$"));
    if (!valid.match(scheme).hasMatch()) {
      co_return false;
    }
    process::ProcessCommand query;
    query.program = QStringLiteral("xdg-mime");
    query.arguments = {QStringLiteral("query"), QStringLiteral("default"),
                       QStringLiteral("x-scheme-handler/") + scheme};
    process::ProcessResult result;
    try {
      result = co_await process::run(std::move(query), kQueryLimit);
    } catch (const process::ProcessError&) {
      co_return false;
    }
    co_return !result.timedOut && !result.crashed && result.exitCode == 0 && !result.standardOutput.trimmed().isEmpty();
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

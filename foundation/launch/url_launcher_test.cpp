/*
 * Checks the link launcher with a scripted platform first and then with the system's own. The
 * launcher takes ownership of its platform, so tests that inspect the scripted one keep a raw
 * pointer, which holds as long as the launcher lives. The last tests change process-wide settings,
 * a QDesktopServices handler and PATH, and set them back at the end.
 */
#include "foundation/launch/url_launcher.h"

#include <QCoroTask>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace zelk::launch {
namespace {

// waitFor() runs an event loop until the task is done, so timers and processes inside the task can
// make progress.
bool run(QCoro::Task<bool> task) { return QCoro::waitFor(std::move(task)); }

// A platform whose answers the test decides; it can also fail as a broken system would.
class ScriptedPlatform final : public UrlLauncherPlatform {
 public:
  QCoro::Task<bool> hasHandler(QString scheme) override {
    asked.append(scheme);
    if (throwing) {
      // Thrown inside a coroutine, so the exception is kept in the task and comes out at the
      // launcher's co_await.
      throw std::runtime_error("registry unreadable");
    }
    co_return handlers.contains(scheme);
  }
  QCoro::Task<bool> open(QUrl url) override {
    // Recorded before the throw, so a failed attempt still counts as handed over.
    opened.append(url);
    if (throwing) {
      throw std::runtime_error("shell failed");
    }
    co_return openResult;
  }

  QStringList handlers;
  QStringList asked;
  QList<QUrl> opened;
  bool openResult = true;
  bool throwing = false;
};

TEST(UrlLauncherTest, CanLaunchTable) {
  struct Case {
    const char* url;
    bool expected;
    // Whether the lookup reaches the platform; web links and unusable ones are settled before
    // that.
    bool asksPlatform;
  };
  const Case cases[] = {
      {"https://example.org/support", true, false},
      {"HTTP://example.org", true, false},
      {"https://", false, false},
      {"tg://resolve?domain=support", true, true},
      {"mailto:help@example.org", false, true},
      {"no scheme at all", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    // A new platform for each row, so its list of queries belongs to that row alone.
    auto platform = std::make_unique<ScriptedPlatform>();
    // "tg" is the one scheme with a handler, so "mailto" is asked about and then refused.
    platform->handlers = {QStringLiteral("tg")};
    auto* raw = platform.get();
    UrlLauncher launcher(std::move(platform));
    EXPECT_EQ(run(launcher.canLaunch(QUrl(QString::fromUtf8(c.url)))), c.expected) << c.url;
    EXPECT_EQ(!raw->asked.isEmpty(), c.asksPlatform) << c.url;
  }
}

TEST(UrlLauncherTest, PlatformFailuresAreReportedAsFalse) {
  auto platform = std::make_unique<ScriptedPlatform>();
  platform->throwing = true;
  UrlLauncher launcher(std::move(platform));
  // The scheme must not be a web one here: "https" would be answered without the platform, and
  // nothing would throw.
  EXPECT_FALSE(run(launcher.canLaunch(QUrl(QStringLiteral("tg://x")))));
  EXPECT_FALSE(run(launcher.launch(QUrl(QStringLiteral("https://example.org")))));
}

TEST(UrlLauncherTest, LaunchHandsOverOnlyUsableLinks) {
  auto platform = std::make_unique<ScriptedPlatform>();
  auto* raw = platform.get();
  UrlLauncher launcher(std::move(platform));
  EXPECT_TRUE(run(launcher.launch(QUrl(QStringLiteral("https://example.org/a")))));
  EXPECT_FALSE(run(launcher.launch(QUrl(QStringLiteral("relative/path")))));
  raw->openResult = false;
  EXPECT_FALSE(run(launcher.launch(QUrl(QStringLiteral("https://example.org/b")))));
  // Two of the three: the relative link was stopped in the launcher, while the one the platform
  // declined had reached it.
  ASSERT_EQ(raw->opened.size(), 2);
  EXPECT_EQ(raw->opened[0], QUrl(QStringLiteral("https://example.org/a")));
}

// The system's own launcher: Qt hands a URL to a handler registered for its scheme.
class Receiver : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> received;
 public slots:
  // QDesktopServices calls this by its name through the meta-object system, so it has to be
  // invokable and its class needs Q_OBJECT.
  void handle(const QUrl& url) { received.append(url); }
};

TEST(UrlLauncherTest, SystemLaunchReachesTheRegisteredHandlerFromTheEventLoop) {
  Receiver receiver;
  QDesktopServices::setUrlHandler(QStringLiteral("zelktest"), &receiver, "handle");
  UrlLauncher launcher;
  // A QCoro task starts at once and runs to its first suspension, so a platform that opened the
  // link without waiting would fail the next check.
  auto task = launcher.launch(QUrl(QStringLiteral("zelktest://open/here")));
  // The tap that asked has returned before anything was opened.
  EXPECT_TRUE(receiver.received.isEmpty());
  EXPECT_TRUE(run(std::move(task)));
  ASSERT_EQ(receiver.received.size(), 1);
  EXPECT_EQ(receiver.received[0].path(), QStringLiteral("/here"));
  QDesktopServices::unsetUrlHandler(QStringLiteral("zelktest"));
}

#if !defined(Q_OS_WIN)
// The desktop's handler table is asked through xdg-mime; a stand-in program on PATH answers.
TEST(UrlLauncherTest, SystemLookupAsksTheDesktopsHandlerTable) {
  QTemporaryDir dir;
  QFile script(dir.filePath(QStringLiteral("xdg-mime")));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  // Answers by the third argument: "tg" gets a name, "slow" sleeps past the query limit, and other
  // schemes get exit code 0 without output, which counts as no handler.
  script.write(
      "#!/bin/sh\n"
      "[ \"$3\" = \"x-scheme-handler/tg\" ] && echo messenger.desktop\n"
      "[ \"$3\" = \"x-scheme-handler/slow\" ] && sleep 10\n"
      "exit 0\n");
  script.close();
  // The script could not be started as a program without the execute permission.
  script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const QByteArray oldPath = qgetenv("PATH");
  // Goes in front of the old PATH, so this xdg-mime is found before an installed one while the
  // script can still find sleep.
  qputenv("PATH", dir.path().toLocal8Bit() + ":" + oldPath);
  UrlLauncher launcher;
  EXPECT_TRUE(run(launcher.canLaunch(QUrl(QStringLiteral("tg://resolve?domain=x")))));
  EXPECT_FALSE(run(launcher.canLaunch(QUrl(QStringLiteral("mailto:a@b.c")))));
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(run(launcher.canLaunch(QUrl(QStringLiteral("slow://x")))));
  // The script sleeps 10 s and the query is limited to 3 s, so an end before 8 s shows that the
  // limit cut it off.
  EXPECT_LT(timer.elapsed(), 8000);
  qputenv("PATH", oldPath);
}
#endif

}  // namespace
}  // namespace zelk::launch

#include "url_launcher_test.moc"

// The real program on a real X display with a real tray host (Xvfb and trayer): the tray
// icon appears, the close button hides the window to the tray, the tray brings it back, and
// quitting from the tray ends the program. Screenshots go to build/test/reference_png.
#include "app/tray_host_x11.h"
#include "testing/support/x11_test_display.h"
#include "foundation/storage/settings_preferences_store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <unistd.h>
#include <csignal>

namespace zelk::app {
namespace {

constexpr const char* kAppClass = "zelk_vpn_mobile";
constexpr int kScreenWidth = 1440;
constexpr int kScreenHeight = 940;
// Where a window at desktop size is put, below the tray host's 32 pixel panel.
const QRect kDesktopWindow(0, 40, 1440, 900);
constexpr int kIdleSeconds = 30;
// The goal, met by a release build of the program (give it in ZELK_TRAY_TEST_APP); the
// sanitizers make every wake-up several times dearer.
constexpr double kIdleGoalPercent = 0.1;
constexpr double kIdleSanitizedLimitPercent = 1.0;

// The program under test: this build's, or another build's (a release build for figures)
// named by ZELK_TRAY_TEST_APP.
QString appBinary() { return qEnvironmentVariable("ZELK_TRAY_TEST_APP", QStringLiteral(ZELK_APP_BINARY)); }

// CPU time of a process, every thread's (those that ended too), in seconds.
double processCpuSeconds(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) {
    return 0;
  }
  const QByteArray text = stat.readAll();
  // After the name: state is field 3, utime and stime are fields 14 and 15.
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

class TrayHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "trayer", "xdotool"}) {
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
        GTEST_SKIP() << tool << " is missing (scripts/setup installs it)";
      }
    }
    if (!qEnvironmentVariableIsSet("ZELK_TEST_SESSION")) {
      GTEST_SKIP() << "needs the private session of scripts/with-test-session";
    }
    ASSERT_TRUE(home.isValid());
    QString error;
    // Room for a 1440 by 900 window below the tray host's panel.
    ASSERT_TRUE(display.start({kScreenWidth, kScreenHeight}, &error)) << error.toStdString();
    x = display.client();
    if (withTrayHost()) {
      ASSERT_TRUE(display.startTrayHost(&error)) << error.toStdString();
    }
    displayName = display.name();
    QProcessEnvironment env = display.environment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("ZELK_PIPE_DIR", home.filePath("pipes"));
    // Nothing listens here: the sign-in check fails fast and start-up goes on.
    env.insert("ZELK_API_ORIGIN", "https://127.0.0.1:9");
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    X11TestDisplay::bind(app);
    QObject::connect(&app, &QProcess::readyRead, [this] { output += app.readAll(); });
  }

  [[nodiscard]] virtual bool withTrayHost() const { return true; }

  void TearDown() override {
    X11TestDisplay::stopGroup(app, 8000);
    x = nullptr;
    display.stop();
  }

  std::optional<x11::WindowInfo> find(const std::function<bool(const x11::WindowInfo&)>& match) {
    for (const auto& window : x->windows()) {
      if (window.wmClass == kAppClass && match(window)) {
        return window;
      }
    }
    return std::nullopt;
  }
  std::optional<x11::WindowInfo> mainWindow() {
    return find([](const auto& w) { return w.parentIsRoot && !w.overrideRedirect && w.width > 300; });
  }
  std::optional<x11::WindowInfo> trayIcon() {
    return find([](const auto& w) { return !w.parentIsRoot && w.viewable && w.width <= 64 && w.height <= 64; });
  }
  std::optional<x11::WindowInfo> popupMenu() {
    return find([](const auto& w) { return w.parentIsRoot && w.overrideRedirect && w.viewable && w.width > 40; });
  }
  bool mainViewable() {
    const auto window = mainWindow();
    return window && window->viewable;
  }

  void xdotool(const QStringList& arguments) {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", displayName);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    ASSERT_TRUE(tool.waitForFinished(5000));
  }
  void clickIcon(int button) {
    const auto icon = trayIcon();
    ASSERT_TRUE(icon.has_value());
    // No --sync: it waits for a motion that never comes when the pointer is already there.
    xdotool({"mousemove", QString::number(icon->x + icon->width / 2), QString::number(icon->y + icon->height / 2),
             "sleep", "0.2", "click", QString::number(button)});
  }
  void chooseFromMenu(int downs) {
    clickIcon(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popupMenu().has_value(); }, 5000)) << "the tray menu did not open";
    QTest::qWait(200);
    for (int i = 0; i < downs; ++i) {
      xdotool({"key", "Down"});
    }
    if (downs == 1) {
      screenshot("menu");
    }
    xdotool({"key", "Return"});
  }

  // Whether the screen there is not the server's black, which no screen of the program paints.
  bool paintedAt(QPoint at) {
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
    if (!x->grab(pixels, width, height) || at.x() >= width || at.y() >= height) {
      return false;
    }
    return (pixels[static_cast<std::size_t>(at.y()) * static_cast<std::size_t>(width) + at.x()] & 0xFFFFFFu) != 0;
  }

  // The whole screen, or the part `crop` of it.
  void screenshot(const char* name, QRect crop = {}) {
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(x->grab(pixels, width, height));
    QImage image(reinterpret_cast<const uchar*>(pixels.data()), width, height, width * 4, QImage::Format_RGB32);
    if (!crop.isNull()) {
      image = image.copy(crop);
    }
    const QString folder = qEnvironmentVariable("ZELK_BINARY_DIR") + QStringLiteral("/reference_png");
    QDir().mkpath(folder);
    ASSERT_TRUE(image.copy().save(folder + QStringLiteral("/tray_host_%1.png").arg(QString::fromLatin1(name))));
  }

  QTemporaryDir home;
  X11TestDisplay display;
  QString displayName;
  QProcess app;
  QByteArray output;
  x11::Display* x = nullptr;
};

TEST_F(TrayHostTest, TrayIconAppearsCloseHidesTrayBringsBackAndQuitEnds) {
  app.start(appBinary(), {});
  ASSERT_TRUE(app.waitForStarted(5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return output.contains("Windows Tray: Setup complete"); }, 30000))
      << output.toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return mainViewable() && trayIcon().has_value(); }, 15000))
      << "window or tray icon missing\n"
      << output.toStdString();

  const auto window = *mainWindow();
  EXPECT_EQ(window.netWmName.value_or(""), "") << "the window manager gets no title";
  EXPECT_EQ(window.wmName.value_or(""), "");
  const auto icon = *trayIcon();
  EXPECT_GE(icon.width, 16);
  QTest::qWait(300);
  screenshot("started");

  // The close button hides the window; the program stays in the tray.
  ASSERT_TRUE(x->requestClose(window.id));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !mainViewable(); }, 15000)) << output.toStdString();
  QTest::qWait(300);
  EXPECT_EQ(app.state(), QProcess::Running);
  EXPECT_TRUE(trayIcon().has_value());
  EXPECT_TRUE(output.contains("Windows: Window close requested, minimizing to tray"));
  screenshot("hidden");

  // A left click toggles the window.
  clickIcon(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return mainViewable(); }, 15000));
  // Past the double-click interval, so this is a click of its own.
  QTest::qWait(800);
  clickIcon(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !mainViewable(); }, 15000));

  // "Open App" in the tray menu (connect and disconnect are disabled, so one step down).
  chooseFromMenu(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return mainViewable(); }, 15000)) << output.toStdString();
  QTest::qWait(300);
  EXPECT_EQ(mainWindow()->netWmName.value_or(""), "") << "still no title after showing again";
  screenshot("reopened");

  // "Quit ZELK VPN" ends the program cleanly.
  chooseFromMenu(2);
  ASSERT_TRUE(app.waitForFinished(10000)) << output.toStdString();
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app.exitCode(), 0);
}

// With the code entered and the window widened to desktop size: the starting screen, then the
// shell; closing hides it to the tray, where it costs next to nothing; the tray brings it back.
TEST_F(TrayHostTest, DesktopShellHidesToTheTrayIdlesAndComesBack) {
  {
    storage::SettingsPreferencesStore preferences(home.filePath("config/Zelk/zelk_vpn_mobile.ini"));
    preferences.setBool(QStringLiteral("code_entered"), true);
    preferences.setBool(QStringLiteral("onboarding_complete"), true);
  }
  app.start(appBinary(), {});
  ASSERT_TRUE(app.waitForStarted(5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return output.contains("Windows Tray: Setup complete"); }, 30000))
      << output.toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return mainViewable() && trayIcon().has_value(); }, 15000)) << output.toStdString();
  const QString id = QString::number(mainWindow()->id);
  xdotool({"windowmove", id, QString::number(kDesktopWindow.x()), QString::number(kDesktopWindow.y())});
  xdotool({"windowsize", id, QString::number(kDesktopWindow.width()), QString::number(kDesktopWindow.height())});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto window = mainWindow();
        return window && window->width == kDesktopWindow.width() && window->height == kDesktopWindow.height();
      },
      5000));
  // Until the program has painted its widened window (a loaded machine may take a while).
  ASSERT_TRUE(QTest::qWaitFor([&] { return paintedAt(kDesktopWindow.topLeft() + QPoint(1300, 450)); }, 15000));
  QTest::qWait(1500);
  screenshot("desktop_starting", kDesktopWindow);

  // A click anywhere leaves the starting screen for the shell.
  xdotool({"mousemove", QString::number(kDesktopWindow.center().x()), QString::number(kDesktopWindow.y() + 20), "sleep",
           "0.2", "click", "1"});
  QTest::qWait(2500);
  screenshot("desktop_shell", kDesktopWindow);

  ASSERT_TRUE(x->requestClose(mainWindow()->id));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !mainViewable(); }, 15000)) << output.toStdString();
  EXPECT_EQ(app.state(), QProcess::Running);
  screenshot("desktop_hidden");

  // Hidden with the engine idle: nothing ticks, nothing paints.
  QTest::qWait(2000);
  const double cpu0 = processCpuSeconds(app.processId());
  QElapsedTimer wall;
  wall.start();
  QTest::qWait(kIdleSeconds * 1000);
  const double share = 100.0 * (processCpuSeconds(app.processId()) - cpu0) / (wall.elapsed() / 1000.0);
  std::printf("[ figures  ] hidden in the tray, engine idle: %.3f %% of a core over %d s\n", share, kIdleSeconds);
  EXPECT_LT(share, qEnvironmentVariableIsSet("ZELK_TRAY_TEST_APP") ? kIdleGoalPercent : kIdleSanitizedLimitPercent);

  chooseFromMenu(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return mainViewable(); }, 15000)) << output.toStdString();
  QTest::qWait(800);
  const auto back = *mainWindow();
  EXPECT_EQ(back.width, kDesktopWindow.width()) << "shown again as it was";
  screenshot("desktop_reopened", kDesktopWindow);

  chooseFromMenu(2);
  ASSERT_TRUE(app.waitForFinished(10000)) << output.toStdString();
  EXPECT_EQ(app.exitCode(), 0);
}

// Without a tray host the close button is the only way out, so it quits.
class NoTrayHostTest : public TrayHostTest {
 protected:
  [[nodiscard]] bool withTrayHost() const override { return false; }
};

TEST_F(NoTrayHostTest, CloseButtonQuitsWhenNoTrayCouldBringTheWindowBack) {
  app.start(appBinary(), {});
  ASSERT_TRUE(app.waitForStarted(5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return output.contains("Windows Tray: Setup complete"); }, 30000))
      << output.toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return mainViewable(); }, 15000)) << output.toStdString();
  ASSERT_TRUE(x->requestClose(mainWindow()->id));
  ASSERT_TRUE(app.waitForFinished(10000)) << output.toStdString();
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app.exitCode(), 0);
  EXPECT_TRUE(output.contains("Quitting: stopping the VPN engine"));
}

bool toolsPresent() {
  for (const char* tool : {"Xvfb", "trayer"}) {
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
      return false;
    }
  }
  return true;
}

// A process that ended, or is only waiting to be reaped.
bool processGone(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) {
    return true;
  }
  const QByteArray text = stat.readAll();
  const auto close = text.lastIndexOf(')');
  return close >= 0 && text.mid(close + 2, 1) == "Z";
}

QStringList descriptorTargets(qint64 pid) {
  QStringList targets;
  const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
  for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
    targets << QFile::symLinkTarget(fds.filePath(fd));
  }
  return targets;
}

// What a display keeps on the file system while it runs (the lock file only where the
// server took one).
QStringList displayFiles(const QString& name) {
  const QString number = name.mid(1);
  QStringList files;
  for (const QString& file :
       {QStringLiteral("/tmp/.X%1-lock").arg(number), QStringLiteral("/tmp/.X11-unix/X%1").arg(number)}) {
    if (QFile::exists(file)) {
      files << file;
    }
  }
  return files;
}

// The hosts hold no descriptor of the test (such as the pipe the test runner reads to its
// end), and stopping them removes the display's files.
TEST(X11TestDisplayTest, HostsKeepNoDescriptorOfTheTestAndStopCleanly) {
  if (!toolsPresent()) {
    GTEST_SKIP() << "Xvfb or trayer is missing (scripts/setup installs them)";
  }
  int held[2];
  ASSERT_EQ(::pipe(held), 0);  // without close-on-exec, as an inherited one would be
  const QString heldTarget = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(held[1]));
  ASSERT_FALSE(heldTarget.isEmpty());

  X11TestDisplay display;
  QString error;
  ASSERT_TRUE(display.start({320, 240}, &error)) << error.toStdString();
  ASSERT_TRUE(display.startTrayHost(&error)) << error.toStdString();
  const qint64 server = display.serverPid();
  const qint64 trayHost = display.trayHostPid();
  for (const qint64 pid : {server, trayHost}) {
    const QStringList targets = descriptorTargets(pid);
    EXPECT_FALSE(targets.isEmpty());
    EXPECT_FALSE(targets.contains(heldTarget)) << "process " << pid << " holds the test's pipe";
  }
  // The same for any program started bound (the program under test is).
  QProcess plain;
  X11TestDisplay::bind(plain);
  plain.start(QStringLiteral("sleep"), {QStringLiteral("30")});
  ASSERT_TRUE(plain.waitForStarted(5000));
  EXPECT_FALSE(descriptorTargets(plain.processId()).contains(heldTarget));
  X11TestDisplay::stopGroup(plain, 3000);
  ::close(held[0]);
  ::close(held[1]);

  const QStringList files = displayFiles(display.name());
  EXPECT_FALSE(files.isEmpty()) << "the display's socket";
  display.stop();
  EXPECT_TRUE(processGone(server));
  EXPECT_TRUE(processGone(trayHost));
  for (const QString& file : files) {
    EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
  }
}

constexpr const char* kChildFlag = "ZELK_X11_DISPLAY_CHILD";

// A test killed from outside (as the runner does at its time limit) takes its hosts with it.
TEST(X11TestDisplayTest, AKilledTestLeavesNoHostBehind) {
  if (!toolsPresent()) {
    GTEST_SKIP() << "Xvfb or trayer is missing (scripts/setup installs them)";
  }
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kChildFlag), QStringLiteral("1"));
  child.setProcessEnvironment(env);
  X11TestDisplay::bind(child);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=X11TestDisplayChild.*")});
  ASSERT_TRUE(child.waitForStarted(5000));
  QByteArray output;
  QList<QByteArray> hosts;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        child.waitForReadyRead(50);
        output += child.readAllStandardOutput();
        const auto at = output.indexOf("hosts ");
        const auto end = output.indexOf('\n', at);
        if (at >= 0 && end > at) {
          hosts = output.mid(at + 6, end - at - 6).split(' ');
        }
        return hosts.size() == 3;
      },
      20000))
      << output.toStdString() << child.readAllStandardError().toStdString();
  const qint64 server = hosts[0].toLongLong();
  const qint64 trayHost = hosts[1].toLongLong();
  const QStringList files = displayFiles(QString::fromLatin1(hosts[2]));
  EXPECT_FALSE(files.isEmpty()) << "the display's socket";
  ASSERT_FALSE(processGone(server));
  ASSERT_FALSE(processGone(trayHost));

  ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
  ASSERT_TRUE(child.waitForFinished(5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return processGone(server) && processGone(trayHost); }, 10000))
      << "hosts outlived their test";
  for (const QString& file : files) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(file); }, 5000)) << file.toStdString();
  }
  // Never leave them to the next run.
  for (const qint64 pid : {server, trayHost}) {
    if (!processGone(pid)) {
      ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }
}

// The child of the test above: starts the hosts, says which they are and waits to be killed.
TEST(X11TestDisplayChild, StartsHostsAndWaits) {
  if (!qEnvironmentVariableIsSet(kChildFlag)) {
    GTEST_SKIP() << "run by X11TestDisplayTest.AKilledTestLeavesNoHostBehind";
  }
  X11TestDisplay display;
  QString error;
  ASSERT_TRUE(display.start({320, 240}, &error)) << error.toStdString();
  ASSERT_TRUE(display.startTrayHost(&error)) << error.toStdString();
  std::printf("hosts %lld %lld %s\n", display.serverPid(), display.trayHostPid(), qPrintable(display.name()));
  std::fflush(stdout);
  QTest::qWait(60000);
}

}  // namespace
}  // namespace zelk::app

// The real program on a real X display with a real tray host (Xvfb and trayer): the tray
// icon appears, the close button hides the window to the tray, the tray brings it back, and
// quitting from the tray ends the program. Screenshots go to build/test/reference_png.
#include "app/tray_host_x11.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace zelk::app {
namespace {

constexpr const char* kAppClass = "zelk_vpn_mobile";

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
    for (int n = 90; n < 160 && displayName.isEmpty(); ++n) {
      if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
          !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) {
        displayName = QStringLiteral(":%1").arg(n);
      }
    }
    ASSERT_FALSE(displayName.isEmpty());
    xvfb.start(QStringLiteral("Xvfb"), {displayName, "-screen", "0", "1440x900x24", "-nolisten", "tcp"});
    ASSERT_TRUE(xvfb.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          x = std::make_unique<x11::Display>(displayName.toStdString());
          return x->isOpen();
        },
        10000))
        << "Xvfb did not come up on " << displayName.toStdString();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", displayName);
    if (withTrayHost()) {
      trayer.setProcessEnvironment(env);
      trayer.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                                              "160", "--heighttype", "pixel", "--height", "32", "--transparent",
                                              "false", "--tint", "0x333333", "--SetDockType", "true"});
      ASSERT_TRUE(trayer.waitForStarted(5000));
      ASSERT_TRUE(QTest::qWaitFor([&] { return x->trayHostPresent(); }, 10000)) << "no tray host";
    }
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("ZELK_PIPE_DIR", home.filePath("pipes"));
    // Nothing listens here: the sign-in check fails fast and start-up goes on.
    env.insert("ZELK_API_ORIGIN", "https://127.0.0.1:9");
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&app, &QProcess::readyRead, [this] { output += app.readAll(); });
  }

  [[nodiscard]] virtual bool withTrayHost() const { return true; }

  void TearDown() override {
    // Closed first: Xlib ends the process when its server goes away.
    x.reset();
    for (QProcess* process : {&app, &trayer, &xvfb}) {
      if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(8000)) {
          process->kill();
          process->waitForFinished(3000);
        }
      }
    }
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

  void screenshot(const char* name) {
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(x->grab(pixels, width, height));
    const QImage image(reinterpret_cast<const uchar*>(pixels.data()), width, height, width * 4, QImage::Format_RGB32);
    const QString folder = qEnvironmentVariable("ZELK_BINARY_DIR") + QStringLiteral("/test/reference_png");
    QDir().mkpath(folder);
    ASSERT_TRUE(image.copy().save(folder + QStringLiteral("/tray_host_%1.png").arg(QString::fromLatin1(name))));
  }

  QTemporaryDir home;
  QString displayName;
  QProcess xvfb;
  QProcess trayer;
  QProcess app;
  QByteArray output;
  std::unique_ptr<x11::Display> x;
};

TEST_F(TrayHostTest, TrayIconAppearsCloseHidesTrayBringsBackAndQuitEnds) {
  app.start(QStringLiteral(ZELK_APP_BINARY), {});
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return !mainViewable(); }, 5000)) << output.toStdString();
  QTest::qWait(300);
  EXPECT_EQ(app.state(), QProcess::Running);
  EXPECT_TRUE(trayIcon().has_value());
  EXPECT_TRUE(output.contains("Windows: Window close requested, minimizing to tray"));
  screenshot("hidden");

  // A left click toggles the window.
  clickIcon(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return mainViewable(); }, 5000));
  // Past the double-click interval, so this is a click of its own.
  QTest::qWait(800);
  clickIcon(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !mainViewable(); }, 5000));

  // "Open App" in the tray menu (connect and disconnect are disabled, so one step down).
  chooseFromMenu(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return mainViewable(); }, 5000)) << output.toStdString();
  QTest::qWait(300);
  EXPECT_EQ(mainWindow()->netWmName.value_or(""), "") << "still no title after showing again";
  screenshot("reopened");

  // "Quit ZELK VPN" ends the program cleanly.
  chooseFromMenu(2);
  ASSERT_TRUE(app.waitForFinished(10000)) << output.toStdString();
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app.exitCode(), 0);
}

// Without a tray host the close button is the only way out, so it quits.
class NoTrayHostTest : public TrayHostTest {
 protected:
  [[nodiscard]] bool withTrayHost() const override { return false; }
};

TEST_F(NoTrayHostTest, CloseButtonQuitsWhenNoTrayCouldBringTheWindowBack) {
  app.start(QStringLiteral(ZELK_APP_BINARY), {});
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

}  // namespace
}  // namespace zelk::app

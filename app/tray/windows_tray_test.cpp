/*
 * Tests the tray with a real bridge and window but no engine. The service locator holds only a
 * preferences store, so asking it for the VPN bloc fails and the error paths of connect and
 * disconnect can be run. Bridge updates stand for sign-in, server choice and tunnel state, and the
 * tests then read the tooltip, the menu items and the window's visibility. Clicks are made by
 * activating a key, triggering an action or emitting the tray's signal.
 */
#include "app/core/services/app_status_bridge.h"
#include "app/tray/windows_tray.h"
#include "foundation/di/service_locator.h"
#include "foundation/storage/memory_preferences_store.h"
#include "testing/support/task_helpers.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace zelk::app {
namespace {

// Gives each test a tray that is subscribed and set up, on a bridge that starts signed out and
// without a server.
class WindowsTrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The locator is shared by the whole process, so it is emptied before and after each test to
    // keep registrations from reaching another one.
    di::ServiceLocator::instance().reset();
    // Must come before setup, which builds the first menu and needs the stored language for its
    // strings.
    di::ServiceLocator::instance().registerSingleton<storage::PreferencesStore>(preferences);
    tray.subscribeToBridge();
    tray.setup(QStringLiteral("/nowhere/zelk_vpn_mobile"), QStringLiteral("/nowhere"));
  }
  void TearDown() override { di::ServiceLocator::instance().reset(); }

  // The cast is needed because tray() is not const; the item is only read and returned as a copy.
  [[nodiscard]] window::TrayMenuItem item(const char* key) const {
    return *const_cast<WindowsTray&>(tray).tray().item(QString::fromLatin1(key));
  }

  std::shared_ptr<storage::MemoryPreferencesStore> preferences = std::make_shared<storage::MemoryPreferencesStore>();
  std::shared_ptr<AppStatusBridge> bridge = std::make_shared<AppStatusBridge>();
  QWidget window;
  window::WindowManager windows{&window};
  // Declared after the bridge and the window manager because it is constructed from them, and so
  // it is destroyed before them.
  WindowsTray tray{windows, bridge};
};

TEST_F(WindowsTrayTest, SetupGivesIconTooltipMenuAndPreventsClosing) {
  EXPECT_EQ(tray.tray().toolTip(), QStringLiteral("ZELK VPN"));
  EXPECT_FALSE(tray.tray().icon().isNull()) << "the built-in picture when no file is found";
  // Four items and two separators; a separator is an action too.
  EXPECT_EQ(tray.tray().menu()->actions().size(), 6);
  EXPECT_TRUE(windows.isPreventClose());
  EXPECT_EQ(item("connect").tooltip, QStringLiteral("Sign in to connect"));
}

TEST_F(WindowsTrayTest, MenuFollowsEveryBridgeChangeAndTheLanguageOfTheMoment) {
  bridge->updateAuthentication(true, true);
  EXPECT_EQ(item("connect").tooltip, QStringLiteral("Select a location in the app"));
  EXPECT_FALSE(item("connect").enabled);

  // The tray does not listen to the preferences, so the Russian labels appear only with the
  // rebuild caused by the server update below.
  preferences->setString(QStringLiteral("app_language"), QStringLiteral("ru"));
  bridge->updateSelectedServer(servers::ServerInfo{QStringLiteral("s1"), QStringLiteral("DE"), QStringLiteral("DE"),
                                                   QStringLiteral("Frankfurt"), 20, QStringLiteral("127.0.0.1")});
  EXPECT_EQ(item("connect").label, QStringLiteral("Подключить"));
  EXPECT_TRUE(item("connect").enabled);

  // Signed out with the tunnel still up: disconnect stays available.
  bridge->updateVpnState(true, false);
  bridge->updateAuthentication(false, false);
  EXPECT_TRUE(item("disconnect").enabled);
  // Shows that the later rebuilds keep using the stored language.
  EXPECT_EQ(item("disconnect").tooltip, QStringLiteral("Отключиться от VPN"));
  EXPECT_FALSE(item("connect").enabled);
}

struct ConnectCase {
  const char* name;
  bool signedIn;
  QString tooltip;
};

// WindowsTrayTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class TrayConnectWithoutServer : public WindowsTrayTest, public ::testing::WithParamInterface<ConnectCase> {};

// Calls handleConnect directly, since in both cases the menu item is disabled and activating it
// would not reach the handler.
TEST_P(TrayConnectWithoutServer, SaysWhyAndBringsTheWindowForward) {
  bridge->updateAuthentication(GetParam().signedIn, GetParam().signedIn);
  EXPECT_FALSE(window.isVisible());
  testing::runTask(tray.handleConnect());
  EXPECT_EQ(tray.tray().toolTip(), GetParam().tooltip);
  EXPECT_TRUE(window.isVisible());
}

// One case for each branch that does not connect: no sign-in at all, and sign-in without a server.
INSTANTIATE_TEST_SUITE_P(Cases, TrayConnectWithoutServer,
                         ::testing::Values(ConnectCase{"notSignedIn", false, QStringLiteral("Sign in to connect")},
                                           ConnectCase{"noServer", true,
                                                       QStringLiteral("Select a location in the app")}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sign-in and server are both there, so the handler goes on to the locator, where the missing bloc
// makes it throw. That happens before the tooltip is set, which is why the initial text remains.
TEST_F(WindowsTrayTest, ConnectWithoutAnEngineLogsAndShowsTheWindow) {
  bridge->updateAuthentication(true, true);
  bridge->updateSelectedServer(servers::ServerInfo{QStringLiteral("s1"), QStringLiteral("DE"), QStringLiteral("DE"),
                                                   QStringLiteral("Frankfurt"), 20, QStringLiteral("127.0.0.1")});
  testing::runTask(tray.handleConnect());
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(tray.tray().toolTip(), QStringLiteral("ZELK VPN")) << "nothing was started";
}

// Unlike connect, disconnect sets its tooltip after the failure has been caught, and it leaves the
// window alone.
TEST_F(WindowsTrayTest, DisconnectWithoutAnEngineStillSaysDisconnecting) {
  testing::runTask(tray.handleDisconnect());
  EXPECT_EQ(tray.tray().toolTip(), QStringLiteral("ZELK VPN \u2014 Disconnecting..."));
}

TEST_F(WindowsTrayTest, LeftClickTogglesTheWindowAndOpenShowsIt) {
  // Emits the manager's signal by hand, as there is no real tray icon to click in this test.
  Q_EMIT tray.tray().leftButtonDown();
  EXPECT_TRUE(window.isVisible());
  Q_EMIT tray.tray().leftButtonDown();
  EXPECT_FALSE(window.isVisible());
  Q_EMIT tray.tray().leftButtonDown();
  EXPECT_TRUE(window.isVisible());
  // The window is visible from the click before, so this is the case where a plain visibility
  // toggle could hide it.
  window.showMinimized();
  Q_EMIT tray.tray().leftButtonDown();
  EXPECT_FALSE(window.isMinimized()) << "a minimised window is brought back, not hidden";

  window.hide();
  tray.tray().activate(QStringLiteral("open"));
  EXPECT_TRUE(window.isVisible());
}

// The tray is in its first state, signed out and not connected, so both connect and disconnect are
// disabled.
TEST_F(WindowsTrayTest, QuitIsHandedToTheExitPathAndDisabledItemsDoNothing) {
  QSignalSpy quit(&tray, &WindowsTray::quitRequested);
  int commands = 0;
  // A click handler would send its command to the bridge first, so a count of zero shows that
  // neither handler ran.
  auto listening = bridge->commands().listen([&](AppTrayCommand) { ++commands; });
  tray.tray().activate(QStringLiteral("connect"));
  tray.tray().activate(QStringLiteral("disconnect"));
  EXPECT_EQ(commands, 0);
  EXPECT_EQ(quit.count(), 0);
  // Quit is the last entry. Triggering the action itself also covers the way from the menu to the
  // item's key.
  tray.tray().menu()->actions().back()->trigger();
  EXPECT_EQ(quit.count(), 1);
}

// Offscreen there is no tray to come back through: the close button must quit instead.
TEST_F(WindowsTrayTest, WithoutATrayTheCloseButtonAsksToQuit) {
  // The two signals tell the outcomes apart: closePrevented when the close is held back,
  // closeRequested when it is passed on.
  QSignalSpy prevented(&windows, &window::WindowManager::closePrevented);
  QSignalSpy requested(&windows, &window::WindowManager::closeRequested);
  // A precondition of the test: on a desktop with a system tray the way back would exist and the
  // checks below would not apply.
  ASSERT_FALSE(window::TrayManager::isSystemTrayAvailable());
  EXPECT_FALSE(tray.offersWayBack());
  windows.show();
  window.close();
  // Setup has turned preventClose on, yet the close is not held back, because the way-back
  // callback answers false.
  EXPECT_EQ(prevented.count(), 0);
  EXPECT_EQ(requested.count(), 1);
}

}  // namespace
}  // namespace zelk::app

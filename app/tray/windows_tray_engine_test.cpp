// The tray's connect and disconnect through the real engine against the stand-ins.
#include "app/tray/windows_tray.h"
#include "testing/support/engine_fixture.h"

#include <QMenu>

namespace zelk::app {
namespace {

using testing::EngineFixture;

// Adds a window and a tray to the engine fixture. The tray is a pointer so that the test body
// decides when it is created and wired up.
class WindowsTrayEngineTest : public EngineFixture {
 protected:
  // Returns a copy, so it has to be fetched again after each change. The lookup is not checked, so
  // the key must exist.
  [[nodiscard]] window::TrayMenuItem item(const char* key) { return *tray->tray().item(QString::fromLatin1(key)); }

  // The order matters: tray is declared last and so destroyed first, while the window manager and
  // the window it works on still exist.
  QWidget window;
  window::WindowManager windows{&window};
  std::unique_ptr<WindowsTray> tray;
};

// Follows one full round: disconnected, server chosen, connecting, connected and back, checking
// tooltip, menu and bridge at each stop.
TEST_F(WindowsTrayEngineTest, ConnectAndDisconnectFromTheTray) {
  tray = std::make_unique<WindowsTray>(windows, bridge);
  tray->subscribeToBridge();
  tray->setup(QStringLiteral("/nowhere/zelk"), dir);
  tray->bindToVpnStatus(bloc);
  ASSERT_TRUE(waitForState([](const auto& s) { return std::holds_alternative<vpn::VpnDisconnected>(s); }, 5000));
  // This tip needs signedIn to be true, so the fixture's bridge is already signed in at this
  // point.
  EXPECT_EQ(item("connect").tooltip, QStringLiteral("Select a location in the app"));
  EXPECT_FALSE(item("connect").enabled);

  // The server of an earlier connection in this run, as the engine records it.
  bridge->updateSelectedServer(frankfurt());
  // No rebuild is called here; the bridge subscription does it. An ASSERT, because activating a
  // disabled item would do nothing.
  ASSERT_TRUE(item("connect").enabled);
  EXPECT_EQ(item("connect").tooltip, QStringLiteral("Connect to VPN"));

  tray->tray().activate(QStringLiteral("connect"));
  // Checked with no waiting in between, so the state has to change during the click itself.
  EXPECT_TRUE(std::holds_alternative<vpn::VpnConnecting>(bloc->state()));
  // Three full stops mark the text set by handleConnect; the one from forState ends in U+2026.
  EXPECT_EQ(tray->tray().toolTip(), QStringLiteral("ZELK VPN \u2014 Connecting..."));
  EXPECT_FALSE(item("connect").enabled);
  EXPECT_TRUE(item("disconnect").enabled) << "a connect under way can be stopped";
  ASSERT_TRUE(waitForState([](const auto& s) { return std::holds_alternative<vpn::VpnConnected>(s); }, 40000));
  EXPECT_EQ(tray->tray().toolTip(), QStringLiteral("ZELK VPN \u2014 Connected"));
  EXPECT_TRUE(bridge->isConnected());
  EXPECT_EQ(item("disconnect").tooltip, QStringLiteral("Disconnect from VPN"));
  EXPECT_TRUE(testing::tunnelProgramsRunning());
  EXPECT_FALSE(window.isVisible()) << "a good connect leaves the window where it was";

  // The actions are the same objects all along: the menu was only updated.
  const auto actions = tray->tray().menu()->actions();
  tray->tray().activate(QStringLiteral("disconnect"));
  EXPECT_EQ(tray->tray().toolTip(), QStringLiteral("ZELK VPN \u2014 Disconnecting..."));
  ASSERT_TRUE(waitForState([](const auto& s) { return std::holds_alternative<vpn::VpnDisconnected>(s); }, 10000));
  EXPECT_EQ(tray->tray().toolTip(), QStringLiteral("ZELK VPN \u2014 Disconnected"));
  EXPECT_FALSE(bridge->isConnected());
  EXPECT_TRUE(item("connect").enabled);
  EXPECT_FALSE(item("disconnect").enabled);
  // Compares QAction pointers, so a menu rebuilt from new actions with equal texts would fail.
  EXPECT_EQ(tray->tray().menu()->actions(), actions);
  // Polled, as the programs may end a little after the state has changed.
  EXPECT_TRUE(QTest::qWaitFor([] { return !testing::tunnelProgramsRunning(); }, 5000));
}

}  // namespace
}  // namespace zelk::app

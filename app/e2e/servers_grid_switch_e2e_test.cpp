// The servers tab in the real root view on a desktop window: connected to A, pressing B's
// connect on the grid leaves exactly one tunnel and one backend session, A's ended.

#include "app/e2e/e2e_app.h"
#include "testing/support/child_programs.h"
#include "testing/support/loopback_port.h"

#include "app/core/navigation/main_shell_navigator.h"
#include "app/core/services/session_registry_service.h"
#include "app/core/widgets/navigation/desktop_sidebar_nav.h"
#include "app/core/widgets/reference_images.h"
#include "app/features/auth/auth_bloc.h"
#include "app/features/servers/server_bloc.h"
#include "app/screens/desktop/desktop_server_grid.h"
#include "app/screens/servers/servers_screen.h"
#include "foundation/view/provider.h"

#include <QApplication>
#include <QFileInfo>
#include <QTcpSocket>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace zelk::e2e {
namespace {

const QString kCode = QStringLiteral("ZELK-DEMO-PREM-0001");

QString childNames() { return zelk::testing::childPrograms().join(','); }

class ServersGridSwitchTest : public E2eTest {
 protected:
  [[nodiscard]] virtual const char* serverCount() const { return "12"; }

  void SetUp() override {
    ASSERT_FALSE(zelk::testing::portAccepts(10808)) << "the local SOCKS port is taken";
    // A longer list than the demo's, through the stand-in's knob.
    ::setenv("ZELK_FAKE_SERVER_COUNT", serverCount(), 1);
    E2eTest::SetUp();
  }

  void TearDown() override {
    E2eTest::TearDown();
    ::unsetenv("ZELK_FAKE_SERVER_COUNT");
    waitFor(
        [] {
          return zelk::testing::runningTunnels(QStringLiteral("xray")) +
                     zelk::testing::runningTunnels(QStringLiteral("sing-box")) ==
                 0;
        },
        8000);
  }

  // Signed in, through the starting screen to the shell, then the servers tab by its
  // sidebar item.
  screens::ServersScreen* openServersTab() {
    preferences().setBool(QStringLiteral("code_entered"), true);
    preferences().setBool(QStringLiteral("onboarding_complete"), true);
    startApp(1440, 900);
    auto auth = di::ServiceLocator::instance().get<auth::AuthBloc>();
    auth->add(auth::ValidateAccessCode{kCode});
    if (!waitFor([&] { return std::holds_alternative<auth::AuthAuthenticated>(auth->state()); }, 15000)) {
      ADD_FAILURE() << "not signed in";
      return nullptr;
    }
    if (!waitForVisible(QStringLiteral("DesktopStartingScreen"))) {
      ADD_FAILURE() << "no starting screen";
      return nullptr;
    }
    click(find(QStringLiteral("DesktopStartingScreen")));
    if (!waitForVisible(QStringLiteral("HomeScreen"))) {
      ADD_FAILURE() << "no home tab";
      return nullptr;
    }
    click(find(QStringLiteral("desktop_sidebar_item_%1")
                   .arg(ui::DesktopSidebarNav::positionForTab(app::MainShellNavigator::kServersTab))));
    if (!waitFor([&] { return find<screens::ServersScreen>(QStringLiteral("ServersScreen")) != nullptr; })) {
      ADD_FAILURE() << "no servers tab";
      return nullptr;
    }
    settle(400);
    return find<screens::ServersScreen>(QStringLiteral("ServersScreen"));
  }

  // One notch of the mouse wheel over `widget`'s middle, through the window's widget there.
  void wheel(QWidget* widget, int notch) {
    const QPoint at = widget->mapTo(widget->window(), widget->rect().center());
    QWidget* target = widget->window()->childAt(at);
    ASSERT_NE(target, nullptr);
    const QPointF local = target->mapFrom(widget->window(), at);
    QWheelEvent event(local, target->mapToGlobal(local), {}, {0, notch}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
    flush();
  }

  // A click on card `index`'s connect button, through the window.
  void pressConnect(screens::DesktopServerGrid* grid, int index) {
    const QRectF button = grid->buttonRect(index);
    ASSERT_TRUE(grid->rect().contains(button.toAlignedRect())) << "card " << index << " is not in view";
    const QPoint at = grid->mapTo(grid->window(), button.center().toPoint());
    QTest::mouseClick(grid->window()->windowHandle(), Qt::LeftButton, {}, at);
    flush();
  }
};

TEST_F(ServersGridSwitchTest, PressingBsConnectWhileOnALeavesOneTunnelAndOneSession) {
  auto* screen = openServersTab();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(screen->isDesktopBranch());
  auto serverBloc = view::Provider<servers::ServerBloc>::of(screen);
  auto vpnBloc = view::Provider<vpn::VpnConnectionBloc>::of(screen);
  ASSERT_TRUE(serverBloc && vpnBloc);
  ASSERT_TRUE(waitFor([&] { return std::holds_alternative<vpn::VpnDisconnected>(vpnBloc->state()); }));
  ASSERT_TRUE(waitFor([&] { return serverBloc->state().servers()->size() >= 10; }, 10000))
      << serverBloc->state().servers()->size() << " servers; "
      << backend().requestsTo(QStringLiteral("/api/v1/servers")).size() << " list requests";
  settle(200);
  auto* grid = find<screens::DesktopServerGrid>(QStringLiteral("servers_grid"));
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->count(), static_cast<int>(serverBloc->state().servers()->size()));

  // A and B: two servers with room and in view (the demo's New York one is full).
  const auto& list = *serverBloc->state().servers();
  std::vector<int> candidates;
  for (int i = 0; i < static_cast<int>(list.size()); ++i) {
    if (list[i].availableSlots.value_or(1) > 0 && grid->rect().contains(grid->buttonRect(i).toAlignedRect())) {
      candidates.push_back(i);
    }
  }
  ASSERT_GE(candidates.size(), 2u) << "two cards with room in view";
  const int aIndex = candidates[0];
  const int bIndex = candidates[1];
  const servers::Server a = list[aIndex];
  const servers::Server b = list[bIndex];

  ASSERT_NO_FATAL_FAILURE(pressConnect(grid, aIndex));
  EXPECT_TRUE(waitFor([&] { return !std::holds_alternative<vpn::VpnDisconnected>(vpnBloc->state()); }, 2000))
      << "the press sends a connect";
  ASSERT_TRUE(waitFor(
      [&] {
        return std::holds_alternative<vpn::VpnConnected>(vpnBloc->state()) ||
               std::holds_alternative<vpn::VpnError>(vpnBloc->state());
      },
      40000));
  ASSERT_TRUE(std::holds_alternative<vpn::VpnConnected>(vpnBloc->state()));
  const auto onA = std::get<vpn::VpnConnected>(vpnBloc->state());
  EXPECT_EQ(onA.server.id, a.id);
  EXPECT_EQ(serverBloc->state().selectedServer()->id, a.id);
  EXPECT_EQ(backend().vpnSessions().size(), 1u);

  // B's card offers connect while the tunnel to A is up.
  ASSERT_TRUE(waitFor([&] { return grid->card(a.id) && grid->card(a.id)->isConnected(); }, 2000));
  ASSERT_NE(grid->card(b.id), nullptr);
  EXPECT_FALSE(grid->card(b.id)->isConnected());
  ASSERT_NO_FATAL_FAILURE(pressConnect(grid, bIndex));
  EXPECT_EQ(serverBloc->state().selectedServer()->id, b.id);
  ASSERT_TRUE(waitFor(
      [&] {
        const auto* connected = std::get_if<vpn::VpnConnected>(&vpnBloc->state());
        return connected && connected->server.id == b.id;
      },
      40000));
  const auto onB = std::get<vpn::VpnConnected>(vpnBloc->state());
  settle(300);
  ui::testing::saveReference(screenshot(), QStringLiteral("e2e_servers_grid_connected_b"));
  EXPECT_NE(onB.sessionId, onA.sessionId);

  // Exactly one of each tunnel program, and it stays so: nothing of A's comes back late.
  ASSERT_TRUE(waitFor(
      [] {
        return zelk::testing::runningTunnels(QStringLiteral("xray")) == 1 &&
               zelk::testing::runningTunnels(QStringLiteral("sing-box")) == 1;
      },
      8000))
      << childNames().toStdString();
  settle(1500);
  EXPECT_EQ(zelk::testing::runningTunnels(QStringLiteral("xray")), 1) << childNames().toStdString();
  EXPECT_EQ(zelk::testing::runningTunnels(QStringLiteral("sing-box")), 1) << childNames().toStdString();

  // One session at the backend, B's; A's was terminated; the registry lists only B's.
  EXPECT_TRUE(waitFor([&] { return backend().vpnSessions().size() == 1; }, 8000)) << backend().vpnSessions().dump();
  const auto open = backend().vpnSessions();
  EXPECT_TRUE(open.contains(onB.sessionId.toStdString())) << open.dump();
  EXPECT_FALSE(open.contains(onA.sessionId.toStdString())) << open.dump();
  EXPECT_GE(backend().requestsTo(QStringLiteral("/api/v1/sessions/%1/terminate").arg(onA.sessionId)).size(), 1u);
  EXPECT_TRUE(waitFor([&] {
    const auto text = preferences().getString(app::SessionRegistryServiceImpl::kKey).value_or(QStringLiteral("[]"));
    return text.contains(onB.sessionId) && !text.contains(onA.sessionId);
  })) << preferences().getString(app::SessionRegistryServiceImpl::kKey).value_or(QString()).toStdString();

  // B's button now disconnects; afterwards no tunnel program is left and no session open.
  ASSERT_TRUE(waitFor([&] { return grid->card(b.id) && grid->card(b.id)->isConnected(); }, 2000));
  EXPECT_FALSE(grid->card(a.id) && grid->card(a.id)->isConnected());
  ASSERT_NO_FATAL_FAILURE(pressConnect(grid, bIndex));
  ASSERT_TRUE(waitFor([&] { return std::holds_alternative<vpn::VpnDisconnected>(vpnBloc->state()); }, 10000));
  EXPECT_TRUE(waitFor(
      [] {
        return zelk::testing::runningTunnels(QStringLiteral("xray")) +
                   zelk::testing::runningTunnels(QStringLiteral("sing-box")) ==
               0;
      },
      5000))
      << childNames().toStdString();
  EXPECT_TRUE(waitFor([&] { return backend().vpnSessions().empty(); }, 5000)) << backend().vpnSessions().dump();
}

// A long list scrolled by the wheel to its end and back: the grid keeps pictures for the rows on
// show and the next each way, whichever rows the wheel passes, and every card on show is drawn.
class ServersGridScrollTest : public ServersGridSwitchTest {
 protected:
  [[nodiscard]] const char* serverCount() const override { return "300"; }
};

TEST_F(ServersGridScrollTest, TheWheelRunsToTheEndAndBackKeepingPicturesOnlyForTheRowsOnShow) {
  auto* screen = openServersTab();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(screen->isDesktopBranch());
  auto serverBloc = view::Provider<servers::ServerBloc>::of(screen);
  ASSERT_TRUE(serverBloc);
  ASSERT_TRUE(waitFor([&] { return serverBloc->state().servers()->size() >= 200; }, 15000))
      << serverBloc->state().servers()->size() << " servers";
  settle(200);
  auto* grid = find<screens::DesktopServerGrid>(QStringLiteral("servers_grid"));
  ASSERT_NE(grid, nullptr);
  const int count = grid->count();
  const double pitch = grid->cardRect(3).top() - grid->cardRect(0).top();
  ASSERT_GT(pitch, 0);
  // The collapsing header gives the grid more room as the list scrolls.
  int tallest = grid->height();

  const auto lastInView = [&] { return grid->cardRect(count - 1).bottom() <= grid->height(); };
  int highestCards = 0;
  qint64 highestBytes = 0;
  qint64 onePicture = 0;
  int notches = 0;
  for (const int notch : {-120, 120}) {
    const int limit = notches + 2 * count;
    while ((notch < 0 ? !lastInView() : screen->scrollController(0)->offset() > 0) && notches < limit) {
      ASSERT_NO_FATAL_FAILURE(wheel(grid, notch));
      ++notches;
      grid->repaint();
      tallest = std::max(tallest, grid->height());
      highestCards = std::max(highestCards, grid->liveCards());
      highestBytes = std::max(highestBytes, grid->cardPictureBytes());
      if (grid->liveCards() > 0) {
        onePicture = std::max(onePicture, grid->cardPictureBytes() / grid->liveCards());
      }
    }
    EXPECT_TRUE(notch < 0 ? lastInView() : screen->scrollController(0)->offset() <= 0)
        << "the wheel did not reach the " << (notch < 0 ? "end" : "top") << " in " << notches << " notches";
  }
  const int rows = static_cast<int>(std::ceil(tallest / pitch)) + 3;
  EXPECT_GT(highestCards, 0);
  EXPECT_LE(highestCards, rows * 3) << "cards kept beyond the rows on show";
  EXPECT_LE(highestBytes, rows * 3 * onePicture);
  EXPECT_GT(grid->cardPictureBytes(), 0) << "the cards back at the top are drawn";

  // Hidden to another tab, the grid keeps none of them.
  click(find(QStringLiteral("desktop_sidebar_item_%1")
                 .arg(ui::DesktopSidebarNav::positionForTab(app::MainShellNavigator::kHomeTab))));
  EXPECT_TRUE(waitFor([&] { return grid->cardPictureBytes() == 0; }, 5000)) << grid->cardPictureBytes();
}

}  // namespace
}  // namespace zelk::e2e

// The connect road from the home tab in the real application: the server list opened
// from the home screen, a server picked on it, connect, the timer and the address, traffic
// through the local SOCKS port, disconnect, and no tunnel program left; on a phone-sized
// and a desktop-sized window.

#include "app/e2e/e2e_app.h"
#include "testing/support/child_programs.h"
#include "testing/support/loopback_port.h"

#include "app/core/widgets/reference_images.h"
#include "app/features/auth/auth_bloc.h"
#include "app/features/servers/server_bloc.h"
#include "app/screens/home/home_connection_button.h"
#include "app/screens/home/home_screen.h"
#include "app/screens/home/home_widgets.h"
#include "app/screens/desktop/desktop_server_card.h"
#include "app/screens/desktop/desktop_server_grid.h"
#include "app/screens/servers/servers_card.h"
#include "app/screens/servers/servers_mobile_lists.h"
#include "app/screens/entry/welcome_screen.h"
#include "app/screens/entry/welcome_slider.h"
#include "foundation/view/provider.h"
#include "testing/fake_ip_lookup/fake_http_server.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpSocket>

#include <unistd.h>

namespace zelk::e2e {
namespace {

const QString kCode = QStringLiteral("ZELK-DEMO-PREM-0001");

class HomePathE2eTest : public E2eTest, public ::testing::WithParamInterface<QSize> {
 protected:
  [[nodiscard]] bool desktop() const { return GetParam().width() > 1370; }

  // The servers tab alone on screen, once the tab switch has played out.
  bool waitForServersTab() {
    return waitFor([&] { return find(QStringLiteral("ServersScreen")) && !find(QStringLiteral("HomeScreen")); });
  }

  void openHomeTab() {
    click(find(desktop() ? QStringLiteral("desktop_sidebar_item_0") : QStringLiteral("glass_bottom_nav_item_2")));
    EXPECT_TRUE(waitFor([&] { return find(QStringLiteral("HomeScreen")) && !find(QStringLiteral("ServersScreen")); }));
    settle(300);
  }

  void clickAt(QWidget* widget, QPointF at) {
    QTest::mouseClick(widget->window()->windowHandle(), Qt::LeftButton, {},
                      widget->mapTo(widget->window(), at.toPoint()));
    flush();
  }

  static bool hasRoom(const servers::Server& server) { return server.availableSlots.value_or(0) > 0; }

  // Taps the first row in view with room; the picked server, or none.
  servers::Server pickOnTheList() {
    auto* page = find<screens::MobileServerListPage>(QStringLiteral("servers_page_all"));
    if (!page) {
      ADD_FAILURE() << "no list";
      return {};
    }
    for (int position : page->liveRows()) {
      const auto* card = page->card(position);
      const QRectF row = page->rowRect(position);
      if (card && hasRoom(card->server()) && page->rect().contains(row.toAlignedRect())) {
        const servers::Server picked = card->server();
        clickAt(page, QPointF(row.left() + row.width() * 0.4, row.center().y()));
        return picked;
      }
    }
    ADD_FAILURE() << "no row with room in view";
    return {};
  }

  // Clicks the first card in view with room, beside its buttons; the picked server, or none.
  servers::Server pickOnTheGrid() {
    auto* grid = find<screens::DesktopServerGrid>(QStringLiteral("servers_grid"));
    if (!grid) {
      ADD_FAILURE() << "no grid";
      return {};
    }
    const auto serverBloc = view::Provider<servers::ServerBloc>::of(grid);
    const auto& list = *serverBloc->state().servers();
    for (int i = 0; i < grid->count() && i < static_cast<int>(list.size()); ++i) {
      const QRectF card = grid->cardRect(i);
      const auto* state = grid->card(list[static_cast<std::size_t>(i)].id);
      if (!state || !hasRoom(state->server()) || !grid->rect().contains(card.toAlignedRect())) {
        continue;
      }
      for (const QPointF at : {card.center(), card.topLeft() + QPointF(12, 12), card.bottomLeft() + QPointF(12, -12)}) {
        if (!grid->buttonRect(i).contains(at) && !grid->starRect(i).contains(at)) {
          const servers::Server picked = state->server();
          clickAt(grid, at);
          return picked;
        }
      }
    }
    ADD_FAILURE() << "no card with room in view";
    return {};
  }

  // Through the start pages to the home tab, signed in.
  screens::HomeScreen* openHome() {
    preferences().setBool(QStringLiteral("code_entered"), true);
    preferences().setBool(QStringLiteral("onboarding_complete"), true);
    const QSize size = GetParam();
    startApp(size.width(), size.height());
    auto auth = di::ServiceLocator::instance().get<auth::AuthBloc>();
    auth->add(auth::ValidateAccessCode{kCode});
    // The sign-in's steps wait between the start pages' frames, which take tens of milliseconds
    // each in a large window, and longer on a loaded machine.
    EXPECT_TRUE(waitFor([&] { return std::holds_alternative<auth::AuthAuthenticated>(auth->state()); }, 60000))
        << "sign-in state " << auth->state().index();
    if (waitForVisible(QStringLiteral("WelcomeScreen"), 1500)) {
      // Slid to the end: the sequence plays on to its last picture, then the shell comes.
      auto* welcome = find<screens::WelcomeScreen>(QStringLiteral("WelcomeScreen"));
      welcome->slider()->dragUpdate(welcome->slider()->maxDrag());
      welcome->slider()->dragEnd();
      EXPECT_TRUE(waitFor([&] { return find(QStringLiteral("WelcomeScreen")) == nullptr; }, 20000));
    }
    if (waitForVisible(QStringLiteral("DesktopStartingScreen"), 1500)) {
      click(find(QStringLiteral("DesktopStartingScreen")));
    }
    EXPECT_TRUE(waitForVisible(QStringLiteral("HomeScreen"), 20000));
    return find<screens::HomeScreen>(QStringLiteral("HomeScreen"));
  }
};

TEST_P(HomePathE2eTest, ConnectFromTheHomeTabAndDisconnect) {
  ASSERT_FALSE(zelk::testing::portAccepts(10808)) << "the local SOCKS port is taken";
  auto* home = openHome();
  ASSERT_TRUE(home);
  auto vpnBloc = view::Provider<vpn::VpnConnectionBloc>::of(home);
  auto serverBloc = view::Provider<servers::ServerBloc>::of(home);
  ASSERT_TRUE(vpnBloc && serverBloc);
  ASSERT_TRUE(waitFor([&] { return !serverBloc->state().servers()->empty(); }, 15000));

  // No server yet on a first start: the button opens the server list, keeps its look and
  // sends nothing.
  ASSERT_FALSE(home->view().selected);
  ASSERT_TRUE(waitForVisible(QStringLiteral("connectionButton")));
  click(find(QStringLiteral("connectionButton")));
  EXPECT_TRUE(waitForServersTab());
  EXPECT_FALSE(home->button()->visuallyConnected());
  EXPECT_TRUE(std::holds_alternative<vpn::VpnInitial>(vpnBloc->state()) ||
              std::holds_alternative<vpn::VpnDisconnected>(vpnBloc->state()));
  openHomeTab();
  // The selector opens the list as well.
  ASSERT_TRUE(waitForVisible(QStringLiteral("homeLocationSelector")));
  click(find(QStringLiteral("homeLocationSelector")));
  ASSERT_TRUE(waitForServersTab());
  // A server with free slots picked on the list (the stand-in refuses a full one): a phone
  // row's tap comes back to the home tab by itself, a desktop card's only selects.
  settle(300);
  const servers::Server server = desktop() ? pickOnTheGrid() : pickOnTheList();
  ASSERT_FALSE(server.id.isEmpty());
  ASSERT_TRUE(waitFor([&] { return home->view().selected && home->view().selected->id == server.id; }));
  if (desktop()) {
    openHomeTab();
  } else {
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("HomeScreen")) && !find(QStringLiteral("ServersScreen")); }));
    settle(300);
  }
  ASSERT_TRUE(find(QStringLiteral("connectionButton")));

  click(find(QStringLiteral("connectionButton")));
  ASSERT_TRUE(waitFor([&] { return std::holds_alternative<vpn::VpnConnected>(vpnBloc->state()); }, 40000));
  const auto up = std::get<vpn::VpnConnected>(vpnBloc->state());
  EXPECT_EQ(up.server.id, server.id);
  EXPECT_TRUE(waitFor([&] { return home->button()->visuallyConnected() && !home->button()->isConnecting(); }));

  // The timer counts and the address shows.
  ASSERT_TRUE(waitForVisible(QStringLiteral("homeConnectionTimer")));
  auto* timer = find<screens::ConnectionTimer>(QStringLiteral("homeConnectionTimer"));
  const QString first = timer->text();
  EXPECT_TRUE(first.startsWith(QStringLiteral("00:00:"))) << first.toStdString();
  EXPECT_TRUE(waitFor([&] { return timer->text() != first; }, 3000)) << first.toStdString();
  ASSERT_TRUE(waitForVisible(QStringLiteral("homeIpRow")));
  const QString address = up.server.publicIp.value_or(up.assignedIp.value_or(QString()));
  EXPECT_FALSE(address.isEmpty());
  EXPECT_EQ(find<screens::IpRow>(QStringLiteral("homeIpRow"))->text(), QStringLiteral("IP: ") + address);
  settle(600);
  ui::testing::saveReference(
      screenshot(), QStringLiteral("e2e_home_connected_%1x%2").arg(GetParam().width()).arg(GetParam().height()));

  // The ring is laid from its alpha straight into the window's own pixels; drawn through QPainter
  // (into an image of straight alpha, where it cannot be laid so) the ring's part of the window is
  // the same, so the straight path leaves what Qt's blend would, with the emblem over it. The
  // timer's digits and the address row over the band are left out: Qt's glyphs differ by a level
  // or two between the two.
  {
    const QWidget* ring = find(QStringLiteral("centralCircleRing"));
    ASSERT_NE(ring, nullptr);
    QImage written(window()->size(), QImage::Format_ARGB32_Premultiplied);
    window()->render(&written);
    QImage drawn(window()->size(), QImage::Format_ARGB32);
    window()->render(&drawn);
    drawn.convertTo(written.format());
    const QRect band = QRect(ring->mapTo(window(), QPoint(0, 0)), ring->size()) & window()->rect();
    ASSERT_FALSE(band.isEmpty());
    const QWidget* address = find(QStringLiteral("homeIpRow"));
    const QRect digits = QRect(timer->mapTo(window(), QPoint(0, 0)), timer->size());
    const QRect line = QRect(address->mapTo(window(), QPoint(0, 0)), address->size());
    int differ = 0;
    for (int y = band.top(); y <= band.bottom(); ++y) {
      for (int x = band.left(); x <= band.right(); ++x) {
        differ += !digits.contains(x, y) && !line.contains(x, y) && written.pixel(x, y) != drawn.pixel(x, y);
      }
    }
    EXPECT_EQ(differ, 0) << "pixels of the ring's band that differ from Qt's blend";
  }

  // Traffic through the local SOCKS port reaches a local server.
  testing::FakeHttpServer target;
  target.setReply(QStringLiteral("/hello"), {200, "through the tunnel", "text/plain"});
  QNetworkAccessManager network;
  network.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), 10808));
  std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(target.baseUrl().toString() + "/hello"))));
  ASSERT_TRUE(waitFor([&] { return reply->isFinished(); }, 10000));
  EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
  EXPECT_EQ(reply->readAll(), QByteArray("through the tunnel"));
  EXPECT_TRUE(zelk::testing::tunnelProgramsRunning()) << zelk::testing::childPrograms().join(",").toStdString();

  click(find(QStringLiteral("connectionButton")));
  ASSERT_TRUE(waitFor([&] { return std::holds_alternative<vpn::VpnDisconnected>(vpnBloc->state()); }, 15000));
  EXPECT_FALSE(find(QStringLiteral("homeConnectionTimer")));
  EXPECT_TRUE(waitFor([] { return !zelk::testing::tunnelProgramsRunning(); }, 8000))
      << zelk::testing::childPrograms().join(",").toStdString();
  EXPECT_FALSE(zelk::testing::portAccepts(10808));
}

INSTANTIATE_TEST_SUITE_P(Windows, HomePathE2eTest, ::testing::Values(QSize(393, 852), QSize(1440, 900)));

}  // namespace
}  // namespace zelk::e2e

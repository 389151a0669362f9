// The home screen against the real state holders: the connection holder over a scripted
// tunnel and the stand-in backend, the server list holder; taps and what they send.

#include "app/features/auth/auth_bloc.h"
#include "app/features/servers/server_bloc.h"
#include "app/features/servers/server_selection_bloc.h"
#include "app/features/vpn/bloc/vpn_bloc_test_support.h"
#include "app/screens/home/home_connection_button.h"
#include "app/screens/home/home_screen.h"
#include "app/screens/home/home_widgets.h"
#include "foundation/view/provider.h"

#include <gtest/gtest.h>

#include <QTest>

namespace zelk::screens {
namespace {

using namespace std::chrono_literals;
using Content = ConnectionButtonLook::Content;
using vpn::test::BlocFixture;

// Puts a screen under a root widget that provides both holders, so taps travel the real way from
// the button through the holder to the scripted tunnel, and the resulting states come back to the
// screen.
class HomeScreenTapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(fixture.start(), QString());
    fixture.makeBloc();
    auto& container = di::ServiceLocator::instance();
    serverBloc = std::make_shared<servers::ServerBloc>(
        container.get<servers::ServerService>(), std::make_shared<servers::ServerSelectionBloc>(), fixture.preferences);
    root = std::make_unique<QWidget>();
    // The sign-in is completed before the screen exists. Its holder goes into the container and
    // not onto the root, because that is where the screen looks for the code at a tap.
    if (signIn()) {
      auth::AuthBlocDependencies deps;
      deps.api = fixture.backend.client;
      deps.deviceId = std::make_shared<security::DeviceIdService>(
          fixture.backend.secureStore, security::DeviceFacts{[] { return QStringLiteral("this-machine"); },
                                                             [] { return QStringLiteral("Test PC"); }});
      deps.killSwitchSettings = fixture.killSwitch;
      deps.secureStore = fixture.backend.secureStore;
      deps.statusBridge = container.get<app::AppStatusBridge>();
      authBloc = std::make_shared<auth::AuthBloc>(deps, fixture.backend.clock);
      container.registerSingleton<auth::AuthBloc>(authBloc);
      authBloc->add(auth::ValidateAccessCode{BlocFixture::kCode});
      // A failed assertion here ends SetUp and skips the test body, but TearDown still runs.
      ASSERT_TRUE(fixture.until([&] { return std::holds_alternative<auth::AuthAuthenticated>(authBloc->state()); }));
    }
    // The fixture owns the connection holder, so this shared pointer gets a deleter that does
    // nothing; an ordinary one would delete the holder a second time.
    view::Provider<vpn::VpnConnectionBloc>::value(
        root.get(), std::shared_ptr<vpn::VpnConnectionBloc>(fixture.bloc.get(), [](vpn::VpnConnectionBloc*) {}));
    view::Provider<servers::ServerBloc>::value(root.get(), serverBloc);
    root->resize(393, 852);
    // Both providers are on the root by now, so the screen finds them in its constructor and
    // follows them from the start.
    screen = new HomeScreen(root.get());
    screen->resize(root->size());
    root->show();
  }

  void TearDown() override {
    // The screen goes first because it follows the holders; they are closed next, and the fixture
    // they were built on stops last.
    root.reset();
    // The holders can be null here: SetUp may have ended early, and the signed-out variant makes
    // no auth holder.
    if (serverBloc) {
      serverBloc->close();
    }
    serverBloc.reset();
    if (authBloc) {
      authBloc->close();
    }
    authBloc.reset();
    fixture.stop();
  }

  // Waits until the selection has reached the screen's own view, since a tap acts on that view and
  // not on the server holder.
  void select(const servers::Server& server) {
    serverBloc->add(servers::SelectServer{server});
    ASSERT_TRUE(fixture.until([&] { return screen->view().selected == server; }));
  }

  void tap() { QTest::mouseClick(screen->button(), Qt::LeftButton, {}, screen->button()->rect().center()); }

  // gtest calls SetUp after construction, so an override in a derived fixture takes effect there.
  virtual bool signIn() const { return true; }

  BlocFixture fixture;
  std::shared_ptr<auth::AuthBloc> authBloc;
  std::shared_ptr<servers::ServerBloc> serverBloc;
  std::unique_ptr<QWidget> root;
  HomeScreen* screen = nullptr;
};

// The tap is answered with a move to the servers tab, and with no shell around the screen that
// does nothing. settle() comes before the checks so that an event wrongly sent would have had time
// to show up.
TEST_F(HomeScreenTapTest, WithoutASelectedServerATapSendsNothing) {
  const auto before = fixture.states.size();
  tap();
  fixture.settle();
  EXPECT_EQ(fixture.states.size(), before);
  EXPECT_EQ(fixture.port->connectCalls, 0);
  // No optimistic dark look: nothing is going to connect.
  EXPECT_FALSE(screen->button()->visuallyConnected());
  EXPECT_EQ(screen->button()->look().content, Content::Connect);
}

TEST_F(HomeScreenTapTest, ConnectThenDisconnectThroughTheButton) {
  const auto server = BlocFixture::server();
  select(server);
  tap();
  // Flipped at once; the connecting state turns it back with the spinner.
  ASSERT_TRUE(fixture.until([&] { return fixture.in<vpn::VpnConnecting>(); }));
  EXPECT_EQ(std::get<vpn::VpnConnecting>(fixture.bloc->state()).server, server);
  EXPECT_EQ(screen->button()->look().content, Content::Spinner);
  // Taps while connecting change nothing.
  tap();
  tap();
  // On failure the message lists the states passed through and the error's text, which tells where
  // the connect got stuck.
  ASSERT_TRUE(fixture.until([&] { return fixture.in<vpn::VpnConnected>(); }))
      << fixture.kinds().join(",").toStdString()
      << (fixture.in<vpn::VpnError>() ? std::get<vpn::VpnError>(fixture.bloc->state()).message.toStdString() : "");
  // One call in spite of three taps: the two made while connecting did not reach the tunnel.
  EXPECT_EQ(fixture.port->connectCalls, 1);
  // The code of the sign-in, read from the container at the tap.
  ASSERT_TRUE(fixture.port->lastConfig);
  EXPECT_EQ(fixture.port->lastConfig->accessCode, BlocFixture::kCode);
  EXPECT_EQ(screen->button()->look().content, Content::Disconnect);
  ASSERT_TRUE(screen->timer());
  // The fixture's clock is moved by hand, so the timer's text can be compared to the second.
  fixture.advance(3s);
  EXPECT_EQ(screen->timer()->text(), QStringLiteral("00:00:03"));

  // The same button now sends a disconnect, because the screen's view has become connected.
  tap();
  ASSERT_TRUE(fixture.until([&] { return fixture.in<vpn::VpnDisconnected>(); }));
  EXPECT_GE(fixture.count<vpn::VpnDisconnecting>(), 1);
  EXPECT_EQ(fixture.port->disconnectCalls, 1);
  EXPECT_FALSE(screen->timer());
  EXPECT_EQ(screen->button()->look().content, Content::Connect);
}

// An error counts as neither connected nor connecting, so the button is idle again and a tap takes
// the connect path with the server still selected.
TEST_F(HomeScreenTapTest, ATapInErrorConnectsAgain) {
  const auto server = BlocFixture::server();
  select(server);
  fixture.port->failure = vpn::VpnException(QStringLiteral("tunnel failed"), QStringLiteral("TUNNEL"));
  tap();
  ASSERT_TRUE(fixture.until([&] { return fixture.in<vpn::VpnError>(); }));
  EXPECT_EQ(screen->button()->look().content, Content::Connect);
  // With the scripted failure taken away, the next attempt can succeed. The count of 2 at the end
  // is the failed call plus this one.
  fixture.port->failure.reset();
  tap();
  ASSERT_TRUE(fixture.until([&] { return fixture.in<vpn::VpnConnected>(); }))
      << fixture.kinds().join(",").toStdString()
      << (fixture.in<vpn::VpnError>() ? std::get<vpn::VpnError>(fixture.bloc->state()).message.toStdString() : "");
  EXPECT_EQ(fixture.port->connectCalls, 2);
}

// Leaves out the sign-in, so this fixture registers no auth holder and the screen sends its
// connect with an empty code.
class HomeScreenSignedOutTest : public HomeScreenTapTest {
 protected:
  bool signIn() const override { return false; }
};

TEST_F(HomeScreenSignedOutTest, NotSignedInTheConnectCarriesTheEmptyCode) {
  select(BlocFixture::server());
  tap();
  ASSERT_TRUE(fixture.until([&] { return fixture.in<vpn::VpnError>(); }));
  // The connect did start, so the screen itself does not hold back a tap for want of a sign-in;
  // the refusal comes afterwards.
  EXPECT_EQ(fixture.kinds().first(), QStringLiteral("VpnConnecting"));
  // The stand-in backend takes no session for the empty code.
  EXPECT_EQ(std::get<vpn::VpnError>(fixture.bloc->state()).message,
            QStringLiteral("Access code not valid for this device"));
  // The refusal comes before the tunnel is asked to connect, so its call count stays at zero.
  EXPECT_EQ(fixture.port->connectCalls, 0);
}

}  // namespace
}  // namespace zelk::screens

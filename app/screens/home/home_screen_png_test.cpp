// The home screen in its main states at phone, tablet and desktop sizes, over the
// shell's background, as PNGs under the build folder; and the table of what each
// status shows.

#include "app/core/theme/zelk_fonts.h"
#include "app/core/widgets/background/animated_background.h"
#include "app/core/widgets/reference_images.h"
#include "app/screens/home/home_central_circle.h"
#include "app/screens/home/home_connection_button.h"
#include "app/screens/home/home_screen.h"
#include "app/screens/home/home_widgets.h"
#include "foundation/i18n/translator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

namespace zelk::screens {
namespace {

using namespace std::chrono_literals;
using Content = ConnectionButtonLook::Content;

// Runs the event loop for the given time so timers and animations go on; a plain sleep would hold
// them still.
void pump(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

// Runs the event loop until the condition holds or the limit passes, so a stuck condition ends in
// a failed assertion instead of a hang. The condition is asked once more at the end, so one met in
// the last round still counts.
bool waitFor(const std::function<bool()>& done, int limitMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < limitMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return done();
}

servers::Server frankfurt() {
  servers::Server s;
  s.id = QStringLiteral("worker-fra-001");
  s.country = QStringLiteral("DE");
  s.countryCode = QStringLiteral("DE");
  s.city = QStringLiteral("Frankfurt");
  s.latency = 87;
  s.publicIp = QStringLiteral("203.0.113.7");
  return s;
}

// lasted is the time the connection has already been up, so 100h makes the timer start at
// "100:00:00". Both addresses are filled, and a test that needs the fallback clears one of them.
vpn::VpnConnected connectedTo(const servers::Server& server, time::Duration lasted = 0ms) {
  vpn::VpnConnected up;
  up.server = server;
  up.sessionId = QStringLiteral("s-1");
  up.connectedFor = lasted;
  up.assignedIp = QStringLiteral("10.8.0.2");
  return up;
}

// The expected look for one status; timer and ip tell whether those widgets exist at all, not
// whether they are visible.
struct Shown {
  Content button;
  bool timer;
  bool ip;
};

// One screen without a parent goes through all cases, fed by showStates alone. Reusing it also
// checks the way back: "disconnecting" follows "connected" and must find the timer and address row
// deleted.
TEST(HomeScreenStates, WhatEachStatusShows) {
  HomeScreen screen;
  screen.resize(393, 852);
  const auto s = frankfurt();
  const servers::ServerState none;
  const servers::ServerState picked{s};
  struct Case {
    const char* name;
    vpn::VpnState state;
    Shown shown;
  };
  // Connecting is the one status with a spinner and connected the one with a timer and address.
  // Switching and reconnecting are expected to look idle although a tunnel is being worked on.
  const Case cases[] = {
      {"initial", vpn::VpnInitial{}, {Content::Connect, false, false}},
      {"disconnected", vpn::VpnDisconnected{}, {Content::Connect, false, false}},
      {"switching", vpn::VpnSwitchingServer{s, s, QStringLiteral("x"), {}}, {Content::Connect, false, false}},
      {"permission", vpn::VpnPermissionRequired{QStringLiteral("p")}, {Content::Connect, false, false}},
      {"location", vpn::VpnMacOSLocationError{}, {Content::Connect, false, false}},
      {"connecting", vpn::VpnConnecting{s, std::nullopt}, {Content::Spinner, false, false}},
      {"connected", connectedTo(s), {Content::Disconnect, true, true}},
      {"disconnecting", vpn::VpnDisconnecting{}, {Content::Connect, false, false}},
      {"error", vpn::VpnError{QStringLiteral("e"), std::nullopt, true, std::nullopt}, {Content::Connect, false, false}},
      {"reconnecting", vpn::VpnReconnecting{s, 1}, {Content::Connect, false, false}},
  };
  for (const auto& c : cases) {
    // Each status is tried without and with a selected server, because the location and ping pills
    // follow the selection and not the status.
    for (const auto* servers : {&none, &picked}) {
      screen.showStates(c.state, *servers);
      const bool has = servers->selectedServer().has_value();
      EXPECT_EQ(screen.button()->look().content, c.shown.button) << c.name;
      EXPECT_EQ(screen.button()->isConnecting(), c.shown.button == Content::Spinner) << c.name;
      EXPECT_EQ(screen.timer() != nullptr, c.shown.timer) << c.name;
      EXPECT_EQ(screen.ipRow() != nullptr, c.shown.ip) << c.name;
      // The country name is taken from the server rather than written out, so the check does not
      // depend on the language in use.
      EXPECT_EQ(screen.selector()->label(), has ? s.localizedCountry() + QStringLiteral(", Frankfurt")
                                                : i18n::tr(QStringLiteral("v2.button.select_location")))
          << c.name;
      EXPECT_EQ(screen.pingButton()->valueText(), has ? QStringLiteral("87") : QStringLiteral("...")) << c.name;
    }
  }
}

// Goes through the choice of address in order: the server's public address, then the tunnel's
// assigned one, then none.
TEST(HomeScreenStates, AddressOfTheConnectedServerOrTheTunnel) {
  HomeScreen screen;
  screen.resize(393, 852);
  auto s = frankfurt();
  auto other = frankfurt();
  other.id = QStringLiteral("worker-ams-001");
  other.publicIp = QStringLiteral("198.51.100.9");
  // Selected is another server than the tunnel's: the tunnel's address shows.
  screen.showStates(connectedTo(s), servers::ServerState(other));
  ASSERT_TRUE(screen.ipRow());
  EXPECT_EQ(screen.ipRow()->text(), QStringLiteral("IP: 203.0.113.7"));
  // The screen holds the earlier state, so the change takes effect through the new state built
  // from s in the next call.
  s.publicIp.reset();
  screen.showStates(connectedTo(s), servers::ServerState(other));
  ASSERT_TRUE(screen.ipRow());
  EXPECT_EQ(screen.ipRow()->text(), QStringLiteral("IP: 10.8.0.2"));
  auto bare = connectedTo(s);
  // An empty string, not a missing value, must also count as no address. The row then goes while
  // the timer stays, as the two depend on different conditions.
  bare.assignedIp = QString();
  screen.showStates(bare, servers::ServerState(other));
  EXPECT_FALSE(screen.ipRow());
  EXPECT_TRUE(screen.timer());
}

// The clock and its global scope are declared before the screen, so the screen is destroyed first
// and its timer does not outlive the clock it reads.
TEST(HomeScreenStates, TimerKeepsCountingAcrossRebuildsAndRestartsForANewConnection) {
  time::VirtualClock clock;
  time::ScopedGlobalClock global(clock);
  HomeScreen screen;
  screen.resize(393, 852);
  // The same state object is shown twice, so both times carry the same start of the connection.
  // That is what lets 100 h plus 65 s read "100:01:05" later.
  const auto up = connectedTo(frankfurt(), 100h);
  screen.showStates(up, servers::ServerState(frankfurt()));
  ASSERT_TRUE(screen.timer());
  EXPECT_EQ(screen.timer()->text(), QStringLiteral("100:00:00"));
  // A QPointer turns null when its widget is deleted, so comparing with it later proves that the
  // timer was kept and not made anew.
  const QPointer<ConnectionTimer> timer = screen.timer();
  clock.advance(65s);
  // A reloaded list and a resize rebuild the screen; the count goes on.
  screen.resize(430, 900);
  screen.showStates(up, servers::ServerState(frankfurt()));
  EXPECT_EQ(screen.timer(), timer.data());
  EXPECT_EQ(screen.timer()->text(), QStringLiteral("100:01:05"));
  // A new connected state (a fresh connect) counts from zero.
  screen.showStates(connectedTo(frankfurt()), servers::ServerState(frankfurt()));
  // The state shown here was built after the clock had moved on, with no time already lasted, so
  // the 65 s from before must not show.
  EXPECT_EQ(screen.timer()->text(), QStringLiteral("00:00:00"));
  screen.showStates(vpn::VpnDisconnected{}, servers::ServerState(frankfurt()));
  EXPECT_FALSE(screen.timer());
}

// The screen gets a scheduler of its own on a virtual clock, so the entrance moves when the test
// advances that clock and the starting position can be read without racing it.
TEST(HomeScreenStates, EntranceRunsOnceAndRaisesTheRow) {
  time::VirtualClock clock;
  anim::FrameScheduler scheduler(&clock);
  HomeScreen screen(nullptr, scheduler);
  screen.resize(393, 852);
  screen.showStates(vpn::VpnDisconnected{}, servers::ServerState());
  // Taken at entrance 0, where the row is fully faded out and still at its lowest point.
  const int startTop = screen.selector()->y();
  EXPECT_DOUBLE_EQ(screen.selector()->fade(), 0.0);
  // 50 steps of 16 ms make 800 ms, past the 600 ms of the entrance; small steps let it run through
  // frames as on a real screen.
  for (int i = 0; i < 50; ++i) {
    clock.advance(16ms);
  }
  EXPECT_DOUBLE_EQ(screen.entranceValue(), 1.0);
  EXPECT_DOUBLE_EQ(screen.selector()->fade(), 1.0);
  // The shift is a whole 8 pixels, so rounding acts alike on both positions and the difference can
  // be compared exactly.
  EXPECT_EQ(startTop - screen.selector()->y(), 8);
  // Row bottom at h * 173 / 852 (row of the taller pill, centred).
  EXPECT_NEAR(852 - (screen.selector()->y() + screen.selector()->height()), 173, 1.5);
}

class HomeScreenPictures : public ::testing::TestWithParam<ui::testing::PictureCase> {};

// Walks one screen over its background through five states, saves a picture of each and checks the
// button's shade. Fonts and translations are loaded before the screen is built, and the
// translations are looked up under the folder named by ZELK_SOURCE_DIR.
TEST_P(HomeScreenPictures, MainStates) {
  ui::ZelkFonts::registerFonts();
  i18n::Translator::instance().load(qEnvironmentVariable("ZELK_SOURCE_DIR") + QStringLiteral("/assets/translations"));
  const QSize size = GetParam().size;
  const ui::testing::ScopedLocale language{QString::fromLatin1(GetParam().locale)};
  const QString locale = QString::fromLatin1(GetParam().locale);
  const ui::ResponsiveScale scale(size.width(), size.height());
  auto* home = new HomeScreen;
  ui::AnimatedZelkBackground root(ui::AnimatedBackgroundConfig::forFormFactor(scale.formFactor()), home);
  root.resize(size);
  root.show();
  // Until the ring and the emblem's image are there, a picture would show the circle incomplete.
  ASSERT_TRUE(waitFor([&] { return home->circle()->showsRing() && home->circle()->emblem()->hasImage(); }));
  const auto s = frankfurt();
  struct Step {
    const char* name;
    vpn::VpnState state;
    servers::ServerState servers;
  };
  // The last two steps both have the tunnel up; the final one drops the selection, so the pills go
  // back to their empty look while the timer and address stay.
  const Step steps[] = {
      {"disconnected_no_server", vpn::VpnDisconnected{}, servers::ServerState()},
      {"disconnected", vpn::VpnDisconnected{}, servers::ServerState(s)},
      {"connecting", vpn::VpnConnecting{s, std::nullopt}, servers::ServerState(s)},
      {"connected", connectedTo(s, 3h + 25min + 7s), servers::ServerState(s)},
      {"connected_no_server", connectedTo(s, 42s), servers::ServerState()},
  };
  for (const auto& step : steps) {
    home->showStates(step.state, step.servers);
    pump(1100);  // bounce and fades settled
    // A loaded machine may lag the entrance's frames; the pictures show it ended.
    ASSERT_TRUE(waitFor([&] { return home->entranceValue() >= 1.0 && home->selector()->fade() >= 1.0; }));
    // The row exists in the connected steps alone, and its fade runs apart from the entrance, so
    // it needs a wait of its own.
    if (home->ipRow()) {
      ASSERT_TRUE(waitFor([&] { return home->ipRow()->fade() >= 1.0; }));
    }
    const QImage image = root.grab().toImage();

    // The locale is left out of the name for English: 393 by 852 gives
    // "home_393x852_disconnected", while another locale puts an underscore and its code before the
    // step's name.
    ui::testing::saveReference(image, QStringLiteral("home_%1x%2%3_%4")
                                          .arg(size.width())
                                          .arg(size.height())
                                          .arg(locale == QLatin1String("en") ? QString() : QLatin1Char('_') + locale)
                                          .arg(QString::fromLatin1(step.name)));
    // The button's pill: light when idle, dark when connected (sampled left of its label).
    const QPoint b = home->button()->mapTo(&root, QPoint(12, home->button()->height() / 2));
    // The grabbed image is measured in device pixels and the point in logical ones: at a ratio of
    // 2 the point (12, 20) is pixel (24, 40).
    const int lightness = QColor(image.pixel(b * image.devicePixelRatio())).lightness();
    // The prefix takes in "connected" and "connected_no_server" but neither "connecting" nor
    // "disconnected", so the button must still be light while connecting.
    if (std::string(step.name).starts_with("connected")) {
      EXPECT_LT(lightness, 110) << step.name;
    } else {
      EXPECT_GT(lightness, 150) << step.name;
    }
  }
}

// Each picture case becomes a test of its own, with the case's name at the end of the test's name.
INSTANTIATE_TEST_SUITE_P(Sizes, HomeScreenPictures, ::testing::ValuesIn(ui::testing::kPictureCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelk::screens

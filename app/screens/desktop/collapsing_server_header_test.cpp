/*
 * Puts a header widget through configurations under a virtual clock and checks what it then
 * reports: active state, button, tags, address and timer text. A server, a VPN state and a
 * collapse progress reach the header through configure(), which replaces the whole configuration
 * at once. Two tests ask the layout function directly for its numbers, and one renders a button
 * into images and compares pixels. Timer texts can be compared exactly because the tests set and
 * advance the time themselves.
 */
#include "app/screens/desktop/collapsing_server_header.h"

#include "app/screens/servers/servers_test_support.h"
#include "foundation/paint/picture_cache.h"
#include "foundation/time/virtual_clock.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace zelk::screens {
namespace {

using namespace std::chrono_literals;

// GoogleTest builds a new fixture object for each test, so the counters start at zero and no
// header carries over. Within one test, repeated configure() calls act on the same header.
class CollapsingServerHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock.setNow(QDateTime(QDate(2026, 1, 1), QTime(12, 0)));
    header = std::make_unique<CollapsingServerHeader>(nullptr, scheduler, clock);
    header->resize(1326, 271);
  }
  // A progress of 0 is the expanded header and 1 the collapsed one. The callbacks do nothing but
  // count, which lets a test tell which of the two a click reached.
  void configure(std::optional<servers::Server> server, vpn::VpnState state, double progress = 0) {
    CollapsingServerHeader::Config config;
    config.progress = progress;
    config.server = std::move(server);
    config.vpnState = std::move(state);
    config.onConnect = [this] { ++connects; };
    config.onDisconnect = [this] { ++disconnects; };
    header->setConfig(config);
  }

  // The order of these members matters: they are destroyed from the bottom up, so the header goes
  // before the scheduler, and the scheduler before the clock it points to.
  time::VirtualClock clock;
  anim::FrameScheduler scheduler{&clock};
  std::unique_ptr<CollapsingServerHeader> header;
  int connects = 0;
  int disconnects = 0;
  // The 48 and the address come back in the expectations, as the tag "48 ms" and as the text of
  // the IP row.
  servers::Server selected = testing::server("de", "DE", "Berlin", 48, false, QStringLiteral("203.0.113.7"));
};

TEST_F(CollapsingServerHeaderTest, TheStateTable) {
  auto noIp = selected;
  noIp.publicIp.reset();
  struct Case {
    const char* name;
    vpn::VpnState state;
    servers::Server server;
    bool active;
    bool timer;
    std::optional<QString> ip;
  } cases[] = {
      {"connected", testing::connectedTo(selected), selected, true, true, QStringLiteral("203.0.113.7")},
      {"connected, assigned address", testing::connectedTo(noIp, false, QStringLiteral("10.0.0.2")), noIp, true, true,
       QStringLiteral("10.0.0.2")},
      {"connected, no address", testing::connectedTo(noIp), noIp, true, true, std::nullopt},
      {"connecting", vpn::VpnConnecting{selected, {}}, selected, true, false, QStringLiteral("203.0.113.7")},
      {"disconnected", vpn::VpnDisconnected{}, selected, false, false, std::nullopt},
      {"disconnecting", vpn::VpnDisconnecting{}, selected, false, false, std::nullopt},
      {"reconnecting", vpn::VpnReconnecting{selected, 1}, selected, false, false, std::nullopt},
      {"error", vpn::VpnError{QStringLiteral("e"), std::nullopt, true, std::nullopt}, selected, false, false,
       std::nullopt},
      {"switching", vpn::VpnSwitchingServer{selected, selected, {}, {}}, selected, false, false, std::nullopt},
  };
  // All rows run on one header, so a row also shows that nothing of the state before it remains.
  // The button is asked for again after each configure() instead of being kept across rows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    configure(c.server, c.state);
    EXPECT_EQ(header->isActive(), c.active);
    ASSERT_NE(header->button(), nullptr);
    EXPECT_EQ(header->button()->look().label,
              c.active ? QStringLiteral("v2.button.disconnect") : QStringLiteral("v2.button.connect"));
    EXPECT_EQ(header->button()->look().backgroundColor, c.active ? QColor::fromRgba(0x80000000) : QColor(Qt::white));
    EXPECT_EQ(header->timerText().has_value(), c.timer);
    // The address is compared for active rows; for the others the left side is nullopt whatever
    // ipAddress() returns.
    EXPECT_EQ(c.active ? header->ipAddress() : std::nullopt, c.ip);
    // The counters run on across the rows, so a click is measured against the count just before
    // it. The fourth row, "connecting", takes disconnects from 3 to 4.
    const int before = c.active ? disconnects : connects;
    QTest::mouseClick(header->button(), Qt::LeftButton, {}, header->button()->rect().center());
    EXPECT_EQ(c.active ? disconnects : connects, before + 1);
  }
}

// The two servers have different addresses, so the result tells which of them the row was read
// from.
TEST_F(CollapsingServerHeaderTest, TheIpRowFollowsTheConnectedServerNotTheSelectedOne) {
  auto other = testing::server("nl", "NL", "Amsterdam", 30, false, QStringLiteral("198.51.100.9"));
  configure(selected, testing::connectedTo(other));
  EXPECT_EQ(header->ipAddress(), QStringLiteral("198.51.100.9"));
}

// The state is connected to a server with an address, so the missing selection alone must empty
// the header.
TEST_F(CollapsingServerHeaderTest, NoSelectedServerShowsNoButtonTimerOrIp) {
  configure(std::nullopt, testing::connectedTo(selected));
  EXPECT_EQ(header->button(), nullptr);
  EXPECT_FALSE(header->timerText());
  EXPECT_FALSE(header->ipAddress());
  EXPECT_TRUE(header->tags().isEmpty());
}

// QStringList equality includes the order: the favourite tag has to stand between the ping and the
// premium tag.
TEST_F(CollapsingServerHeaderTest, TagsShowFavouriteOnlyForFavourites) {
  configure(selected, vpn::VpnDisconnected{});
  EXPECT_EQ(header->tags(), (QStringList{"48 ms", "v2.tag.premium"}));
  auto favourite = selected;
  favourite.isFavorite = true;
  configure(favourite, vpn::VpnDisconnected{});
  EXPECT_EQ(header->tags(), (QStringList{"48 ms", "v2.tag.favorite", "v2.tag.premium"}));
}

TEST_F(CollapsingServerHeaderTest, CrossFadeOfCaptionAndButtons) {
  const ui::ResponsiveScale scale(1440, 900);
  const auto at = [&](double t) { return CollapsingHeaderLayout::compute(t, scale, QSizeF(1326, 271), 15.8, 16); };
  // progress is eased: find where t itself is 0.4 and 0.5.
  EXPECT_NEAR(at(0).captionOpacity, 1, 1e-9);
  // The easing maps 0.5 to itself, so the middle can be asked for directly; 0.4 has to be searched
  // for below.
  EXPECT_NEAR(at(0.5).t, 0.5, 1e-9);
  EXPECT_NEAR(at(0.5).expandedOpacity, 0, 1e-9);
  EXPECT_NEAR(at(0.5).collapsedOpacity, 0, 1e-9);
  configure(selected, vpn::VpnDisconnected{}, 0.5);
  EXPECT_EQ(header->button(), nullptr) << "at the middle neither button shows";
  double p = 0.4;
  // Every step takes back half of the overshoot: an eased value of 0.44 would lower p by 0.02. The
  // search settles where the correction is zero, which needs an easing that rises there with a
  // slope below 4.
  for (int i = 0; i < 60; ++i) {  // the progress whose eased value is 0.4
    p -= (at(p).t - 0.4) * 0.5;
  }
  // The caption is gone by 0.4, while the expanded button still has a fifth of its opacity and
  // loses it by 0.5.
  EXPECT_NEAR(at(p).captionOpacity, 0, 1e-6);
  EXPECT_NEAR(at(p).expandedOpacity, 0.2, 1e-6);
  // Past the middle button() returns the collapsed button, which its object name proves.
  configure(selected, vpn::VpnDisconnected{}, 0.9);
  ASSERT_NE(header->button(), nullptr);
  EXPECT_EQ(header->button()->objectName(), QStringLiteral("header_connect_button_collapsed"));
}

TEST_F(CollapsingServerHeaderTest, AFadingButtonIsItsPictureAtRestAtTheOpacity) {
  // While the header collapses the button fades with every wheel notch: it is the face it has at
  // rest laid at the opacity as a whole, not its glass and label each drawn again faded.
  configure(selected, vpn::VpnDisconnected{}, 0);
  ASSERT_NE(header->button(), nullptr);
  PressAnimatedGlassButton button({}, nullptr, scheduler);
  button.setLook(header->button()->look(), 1);
  // The size of the expanded button in the geometry test, so the picture compared is as large as
  // the one in the header.
  button.resize(285, 55);
  // The image starts transparent and the window background is left out, so its pixels hold the
  // button alone. In this format pixel() returns the stored premultiplied value, which is why
  // every channel, colour as well as alpha, should simply scale with the opacity.
  const auto rendered = [&](double opacity) {
    button.setOpacity(opacity);
    QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  };
  // Made while faded, the picture is the button's, let go with it.
  const QImage first = rendered(0.2);
  EXPECT_GT(paint::PictureCacheBase::allBytesFor(&button), 0);
  const QImage atRest = rendered(1);
  // The 0.2 case reuses the image made before any drawing at full opacity, so a picture first made
  // while faded is checked too.
  for (const double opacity : {0.2, 0.55, 0.9}) {
    SCOPED_TRACE(opacity);
    const QImage faded = opacity == 0.2 ? first : rendered(opacity);
    int worst = 0;
    for (int y = 0; y < atRest.height(); ++y) {
      for (int x = 0; x < atRest.width(); ++x) {
        const QRgb a = atRest.pixel(x, y);
        const QRgb b = faded.pixel(x, y);
        // The shifts pick blue, green, red and alpha. A channel of 200 at rest should be 110 at
        // opacity 0.55, and 108 to 112 passes.
        for (const int shift : {0, 8, 16, 24}) {
          const int expected = static_cast<int>(std::lround(((a >> shift) & 0xFF) * opacity));
          worst = std::max(worst, std::abs(static_cast<int>((b >> shift) & 0xFF) - expected));
        }
      }
    }
    EXPECT_LE(worst, 2);
  }
}

TEST_F(CollapsingServerHeaderTest, GeometryAtBothEnds) {
  const ui::ResponsiveScale scale(1440, 900);
  const auto open = CollapsingHeaderLayout::compute(0, scale, QSizeF(1326, 271), 15.8, 16);
  // The open numbers add up: 18.2 + 15.8 above the card, 221 of card and 16 below it make the 271
  // of the header.
  EXPECT_NEAR(open.card.top(), 18.2 + 15.8, 1e-9);
  EXPECT_NEAR(open.card.height(), 221, 1e-9);
  EXPECT_NEAR(open.cardRadius, 29.95, 1e-9);
  EXPECT_NEAR(open.circles.left(), 1035, 1e-9);
  EXPECT_NEAR(open.circles.top(), -92, 1e-9);
  EXPECT_NEAR(open.circles.width(), 300, 1e-9);
  EXPECT_EQ(open.expandedButton, QRectF(57, 140, 285, 55));
  EXPECT_NEAR(open.timerRight, 1326 - 120, 1e-9);
  // Collapsed, the card starts at the top edge, and its 94 with the 16 below it fill the height of
  // 110. Flag and circles are centred on those 94: the flag starts at 33, the larger circles at
  // -63.5.
  const auto shut = CollapsingHeaderLayout::compute(1, scale, QSizeF(1326, 110), 15.8, 16);
  EXPECT_NEAR(shut.card.top(), 0, 1e-9);
  EXPECT_NEAR(shut.card.height(), 94, 1e-9);
  EXPECT_NEAR(shut.circles.left(), 1326 - 221 + 60, 1e-9);
  EXPECT_NEAR(shut.circles.top(), (94 - 221) / 2.0, 1e-9);
  EXPECT_NEAR(shut.flag.top(), (94 - 28) / 2.0, 1e-9);
  EXPECT_NEAR(shut.collapsedButton.right(), 1326 - 120, 1e-9);
  EXPECT_NEAR(shut.ipRight, 1326 - 420, 1e-9);
  // The circles stick out of the card at both ends, so its clip cuts them.
  EXPECT_LT(open.circles.top(), 0);
  EXPECT_GT(shut.circles.right(), shut.card.width());
}

TEST_F(CollapsingServerHeaderTest, TimerCountsOnTheMonotonicClock) {
  // States take their monotonic start from the global clock.
  time::ScopedGlobalClock global(clock);
  // The expected text is connectedFor plus the monotonic time since madeAtMonotonic: 90 s and 10 s
  // give 00:01:40.
  auto connected = testing::connectedTo(selected);
  connected.madeAt = clock.now();
  connected.madeAtMonotonic = shared::MonotonicInstant::now(clock);
  connected.connectedFor = 90s;
  configure(selected, connected);
  EXPECT_EQ(header->timerText(), QStringLiteral("00:01:30"));
  clock.advance(10s);
  EXPECT_EQ(header->timerText(), QStringLiteral("00:01:40"));
  // The wall clock set back an hour, then forward a day: the count goes on evenly.
  clock.setNow(clock.now().addSecs(-3600));
  // One second passes between the two wall clock jumps, and it is all that the count may gain.
  clock.advance(1s);
  EXPECT_EQ(header->timerText(), QStringLiteral("00:01:41"));
  clock.setNow(clock.now().addDays(1));
  configure(selected, connected, 0.3);  // a rebuild does not restart the count
  EXPECT_EQ(header->timerText(), QStringLiteral("00:01:41"));
  // A connection of 25 hours.
  connected.connectedFor = std::chrono::hours(25);
  // The start moves to the present, so the 25 hours stand alone; the hours must run past 24
  // without turning into days.
  connected.madeAtMonotonic = shared::MonotonicInstant::now(clock);
  configure(selected, connected);
  EXPECT_EQ(header->timerText(), QStringLiteral("25:00:00"));
  // A new connection restarts the count.
  auto fresh = testing::connectedTo(selected);
  configure(selected, fresh);
  EXPECT_EQ(header->timerText(), QStringLiteral("00:00:00"));
  // The tick repaints once a second while connected, and stops with the connection.
  configure(selected, vpn::VpnDisconnected{});
  EXPECT_FALSE(header->timerText());
}

// The second tick is a repaint of what the header shows: it runs only while the header is
// shown and connected. Hidden (another tab, the window in the tray) it stops, and the
// header shown again reads the time afresh and ticks again.
TEST_F(CollapsingServerHeaderTest, TheTimerTicksOnlyWhileShownAndConnected) {
  time::ScopedGlobalClock global(clock);
  auto connected = testing::connectedTo(selected);
  // The count starts here, so the 65 seconds spent hidden must be in the text once the header is
  // shown again.
  connected.madeAtMonotonic = shared::MonotonicInstant::now(clock);
  configure(selected, connected);
  EXPECT_FALSE(header->isTicking()) << "never shown yet";
  header->show();
  EXPECT_TRUE(header->isTicking());
  header->hide();
  EXPECT_FALSE(header->isTicking());
  clock.advance(65s);
  configure(selected, connected, 0.2);  // a rebuild while hidden starts nothing
  EXPECT_FALSE(header->isTicking());
  header->show();
  EXPECT_TRUE(header->isTicking());
  EXPECT_EQ(header->timerText(), QStringLiteral("00:01:05"));
  // The header is still shown at this point, so the tick has to stop because of the state alone.
  configure(selected, vpn::VpnDisconnected{});
  EXPECT_FALSE(header->isTicking());
}

}  // namespace
}  // namespace zelk::screens

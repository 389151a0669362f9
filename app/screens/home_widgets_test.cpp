/*
 * Drives the connection timer and the home pills without a real clock or window, comparing their
 * text and sizes with fixed values. The timer test is one running sequence on a virtual clock, so
 * each step starts from the count the step before left behind. The pill test first reads the
 * unselected state, then configures the same two widgets with one server at a phone scale and
 * again at a desktop scale.
 */
#include "app/screens/home_widgets.h"

#include "app/core/theme/zelk_fonts.h"
#include "foundation/i18n/translator.h"

#include <gtest/gtest.h>

namespace zelk::screens {
namespace {

using namespace std::chrono_literals;

TEST(ConnectionTimer, CountsOnTheMonotonicClockFromTheConnectionStart) {
  ui::ZelkFonts::registerFonts();
  time::VirtualClock clock;
  // With 1000 hours already on the clock, the longest case, 100 hours ago, still falls after the
  // moment the clock was made.
  clock.advance(1000h);
  const ui::ResponsiveScale phone(393, 852);
  struct Case {
    time::Duration lasted;
    const char* text;
  };
  for (const Case& c : {Case{100h, "100:00:00"}, Case{59min + 59s, "00:59:59"}, Case{0s, "00:00:00"}}) {
    ConnectionTimer timer(shared::MonotonicInstant::now(clock).before(c.lasted), phone, nullptr, clock);
    EXPECT_EQ(timer.text(), QString::fromLatin1(c.text));
  }
  // From 59:58 two steps of one second reach 00:59:59 and then carry through minutes into hours,
  // 01:00:00.
  ConnectionTimer timer(shared::MonotonicInstant::now(clock).before(59min + 58s), phone, nullptr, clock);
  const double width = timer.textWidth();
  clock.advance(1s);
  EXPECT_EQ(timer.text(), QStringLiteral("00:59:59"));
  clock.advance(1s);
  EXPECT_EQ(timer.text(), QStringLiteral("01:00:00"));
  EXPECT_DOUBLE_EQ(timer.textWidth(), width);  // tabular: the line does not change width
  // The wall clock set back changes nothing.
  clock.setNow(clock.now().addSecs(-3600 * 5));
  clock.advance(1s);
  EXPECT_EQ(timer.text(), QStringLiteral("01:00:01"));
  // The same start again keeps the count; a new one restarts it.
  timer.configure(timer.connectedSince(), phone);
  EXPECT_EQ(timer.text(), QStringLiteral("01:00:01"));
  timer.configure(shared::MonotonicInstant::now(clock), phone);
  EXPECT_EQ(timer.text(), QStringLiteral("00:00:00"));
  // Out of sight it does not tick.
  timer.show();
  timer.hide();
  EXPECT_FALSE(timer.isTicking());
  // The start was set to the current instant just above, so 00:00:05 after five hidden seconds
  // shows that the text follows the clock and not a number of ticks.
  clock.advance(5s);
  timer.show();
  EXPECT_TRUE(timer.isTicking());
  EXPECT_EQ(timer.text(), QStringLiteral("00:00:05"));
}

TEST(HomePills, SelectorAndLatencyShowTheSelectedServer) {
  const ui::ResponsiveScale phone(393, 852);
  LocationSelector selector(phone, {});
  PingButton ping(phone);
  EXPECT_EQ(selector.label(), i18n::tr(QStringLiteral("v2.button.select_location")));
  EXPECT_EQ(ping.valueText(), QStringLiteral("..."));
  servers::Server s;
  s.id = QStringLiteral("a");
  s.country = QStringLiteral("DE");
  s.countryCode = QStringLiteral("DE");
  s.city = QStringLiteral("Frankfurt");
  s.latency = 87;
  selector.configure(phone, s);
  ping.configure(phone, s);
  // The country is expected through localizedCountry(), so the check does not depend on the active
  // language.
  EXPECT_EQ(selector.label(), s.localizedCountry() + QStringLiteral(", Frankfurt"));
  EXPECT_EQ(ping.valueText(), QStringLiteral("87"));
  EXPECT_EQ(selector.size(), QSize(178, 49));
  EXPECT_EQ(ping.size(), QSize(49, 49));
  const ui::ResponsiveScale desktop(1440, 900);
  selector.configure(desktop, s);
  ping.configure(desktop, s);
  EXPECT_EQ(selector.size(), QSize(275, 75));
  EXPECT_EQ(ping.size(), QSize(74, 75));
  IpRow row(QStringLiteral("203.0.113.7"), phone);
  EXPECT_EQ(row.text(), QStringLiteral("IP: 203.0.113.7"));
}

}  // namespace
}  // namespace zelk::screens

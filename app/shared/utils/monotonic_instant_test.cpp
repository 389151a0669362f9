#include "app/shared/utils/monotonic_instant.h"

#include <gtest/gtest.h>

namespace zelk::shared {
namespace {

using namespace std::chrono_literals;

TEST(FormatElapsed, HoursMinutesSeconds) {
  struct Case {
    time::Duration span;
    const char* text;
  };
  const Case cases[] = {
      {0ms, "00:00:00"},
      {999ms, "00:00:00"},  // whole seconds only
      {59min + 59s, "00:59:59"},
      {1h, "01:00:00"},
      {23h + 59min + 59s, "23:59:59"},
      {24h, "24:00:00"},  // not wrapped at a day
      {100h, "100:00:00"},
      {1000h + 5min + 7s, "1000:05:07"},
      {-5s, "00:00:00"},  // never negative
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatElapsed(c.span), QString::fromLatin1(c.text)) << c.text;
  }
}

TEST(MonotonicInstant, CountsOnTheMonotonicClockOnly) {
  time::VirtualClock clock;
  const auto start = MonotonicInstant::now(clock);
  clock.advance(90s);
  EXPECT_EQ(start.elapsed(clock), 90s);
  // Setting the wall clock back a day moves nothing.
  clock.setNow(clock.now().addDays(-1));
  EXPECT_EQ(start.elapsed(clock), 90s);
  // A connection that had lasted 10 min when its state was made.
  EXPECT_EQ(MonotonicInstant::now(clock).before(10min).elapsed(clock), 10min);
}

TEST(MonotonicInstant, NeverNegative) {
  time::VirtualClock clock;
  clock.advance(5s);
  const auto later = MonotonicInstant::fromElapsed(clock.elapsed() + 3s);
  EXPECT_EQ(later.elapsed(clock), 0ms);
  EXPECT_LT(MonotonicInstant::now(clock), later);
}

}  // namespace
}  // namespace zelk::shared

#pragma once

#include "foundation/time/clock.h"

#include <QString>

#include <compare>

namespace zelk::shared {

// A moment on the monotonic clock. What has passed since it never goes negative and
// does not jump when the wall clock is set, so connection timers count from one.
class MonotonicInstant {
 public:
  MonotonicInstant() = default;

  [[nodiscard]] static MonotonicInstant now(const time::Clock& clock = time::Clock::global()) {
    return MonotonicInstant(clock.elapsed());
  }
  // The instant at this reading of the clock's elapsed().
  [[nodiscard]] static MonotonicInstant fromElapsed(time::Duration reading) { return MonotonicInstant(reading); }

  // The instant `span` earlier.
  [[nodiscard]] MonotonicInstant before(time::Duration span) const { return MonotonicInstant(_reading - span); }
  // What has passed since this instant; zero for an instant still to come.
  [[nodiscard]] time::Duration elapsed(const time::Clock& clock = time::Clock::global()) const;
  [[nodiscard]] time::Duration reading() const { return _reading; }

  auto operator<=>(const MonotonicInstant&) const = default;

 private:
  explicit MonotonicInstant(time::Duration reading) : _reading(reading) {}

  time::Duration _reading{0};
};

// "HH:MM:SS": whole hours, not wrapped at 24 and at least two digits; minutes and
// seconds two digits each. A negative span shows as zero.
[[nodiscard]] QString formatElapsed(time::Duration span);

}  // namespace zelk::shared

/*
 * Measures the time since a clock reading and writes spans as text, clamping both at zero.
 */
#include "app/shared/utils/monotonic_instant.h"

#include <algorithm>

namespace zelk::shared {

time::Duration MonotonicInstant::elapsed(const time::Clock& clock) const {
  return std::max(time::Duration(0), clock.elapsed() - _reading);
}

QString formatElapsed(time::Duration span) {
  const qint64 seconds = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(span).count());
  // Two is the least width: 5 becomes 05 and 100 stays 100.
  const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  return two(seconds / 3600) + u':' + two(seconds / 60 % 60) + u':' + two(seconds % 60);
}

}  // namespace zelk::shared

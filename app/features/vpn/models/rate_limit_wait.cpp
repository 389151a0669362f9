/*
 * Reduces a refusal's retry hint to a wait in seconds: unusable values fall out first, size then
 * tells a duration from an instant, and the minimum is applied last.
 */
#include "app/features/vpn/models/rate_limit_wait.h"

#include <algorithm>

namespace zelk::vpn {

std::chrono::seconds RateLimitWait::fromErrors(const std::optional<Json>& errors, const QDateTime& now) {
  if (!errors || !errors->is_object()) {
    return kDefault;
  }
  const auto it = errors->find("retry_after");
  if (it == errors->end() || !it->is_number_integer()) {
    return kDefault;
  }
  // Above INT64_MAX the signed read below would wrap to a negative number and end as the minimum
  // wait.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return kDefault;
  }
  const auto value = it->get<std::int64_t>();
  std::int64_t seconds = value;
  if (value >= kEpochThreshold) {
    // Multiplying by 1000 overflows above INT64_MAX / 1000, so larger values are subtracted in
    // whole seconds.
    seconds =
        value <= INT64_MAX / 1000 ? (value * 1000 - now.toMSecsSinceEpoch()) / 1000 : value - now.toSecsSinceEpoch();
  }
  return std::chrono::seconds(std::max<std::int64_t>(seconds, kMinimum.count()));
}

}  // namespace zelk::vpn

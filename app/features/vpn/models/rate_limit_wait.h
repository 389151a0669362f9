#pragma once

#include "app/features/vpn/models/json_reading.h"

#include <QDateTime>

#include <chrono>
#include <optional>

namespace zelk::vpn {

// How long a refused session creation asks the user to wait.
class RateLimitWait {
 public:
  static constexpr std::chrono::seconds kDefault{30};
  static constexpr std::chrono::seconds kMinimum{1};
  // Values below this are a count of seconds; from it on, an epoch instant in seconds.
  static constexpr std::int64_t kEpochThreshold = 1'000'000'000;

  // From the refusal's errors {"retry_after": n}: without an integer n the default; else
  // n seconds, or the whole seconds from now to the instant n; never below the minimum.
  [[nodiscard]] static std::chrono::seconds fromErrors(const std::optional<Json>& errors, const QDateTime& now);
};

}  // namespace zelk::vpn

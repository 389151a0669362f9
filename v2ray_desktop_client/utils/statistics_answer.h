#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace zelk::v2ray {

// The proxy outbound's byte counters in a "statsquery" answer.
struct TrafficCounters {
  std::int64_t uplink = 0;
  std::int64_t downlink = 0;

  bool operator==(const TrafficCounters&) const = default;
};

// xray's uptime in seconds from a "statssys" answer: an object whose "Uptime" is a number.
// None for anything else; the reading then counts as disconnected.
[[nodiscard]] std::optional<std::int64_t> parseUptime(const QString& answer);

// Zeros when the answer is unreadable (not JSON, not an object, "stat" not a list, a
// "value" that is no number).
[[nodiscard]] TrafficCounters parseTrafficCounters(const QString& answer);

}  // namespace zelk::v2ray

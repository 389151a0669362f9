#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace zelk::vpn {

// ISO-8601 dates and times as the backend writes them, read leniently.
class LenientDateTime {
 public:
  // The farthest instant from the epoch either way, in milliseconds (100,000,000 days).
  static constexpr std::int64_t kMaxEpochMs = 8'640'000'000'000'000LL;

  // A year of 4 to 6 digits with an optional sign, a two-digit month and day (each with an
  // optional hyphen before it); then optionally after "T" or a blank an hour, optional minutes
  // and seconds (each with an optional colon) and a fraction after "." or ","; then optionally,
  // after an optional blank, "Z"/"z" or a sign with hours and optional minutes. With a zone the
  // result is UTC, without one local time. Values beyond their range roll over into the next
  // unit. None when the text has another form or lies beyond kMaxEpochMs.
  [[nodiscard]] static std::optional<QDateTime> parse(const QString& text);

  // Seconds since the epoch as a local time; none beyond kMaxEpochMs.
  [[nodiscard]] static std::optional<QDateTime> fromEpochSeconds(std::int64_t seconds);

  // An integer as text: optional sign, decimal digits or hex digits after "0x", blanks around
  // ignored. None for anything else.
  [[nodiscard]] static std::optional<std::int64_t> parseInteger(const QString& text);

  // "2026-01-31T12:00:00.000" for a local time, with "Z" for UTC, milliseconds always written.
  [[nodiscard]] static QString format(const QDateTime& value);
};

}  // namespace zelk::vpn

/*
 * Reads date text with one regular expression and does its own calendar arithmetic on 64-bit
 * milliseconds, which is what lets values beyond their range roll over. In parse the captured
 * parts go through wallMs, a zone offset is taken off, and fromWallMs checks the range and builds
 * the QDateTime. Unreadable or out-of-range input gives an empty optional, not an exception.
 */
#include "app/features/vpn/models/lenient_date_time.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <cctype>
#include <cstdlib>

namespace zelk::vpn {

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000LL;
// The Julian day number of 1970-01-01, the count that QDate::fromJulianDay expects.
constexpr std::int64_t kUnixEpochJulianDay = 2'440'588LL;

// Days from 1970-01-01 of a proleptic Gregorian date with astronomical years (year 0
// exists); month is 1..12 here.
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  // Years are counted from March here, so the leap day comes last and January and February belong
  // to the year before. 1970-01-01 becomes year 1969 with day of year 306, and the sum 4 * 146097
  // + 135080 - 719468 is 0.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  // Integer division cuts toward zero, so a negative quotient with a remainder is lowered by one:
  // -1 / 12 gives 0, but month 0 needs -1 to reach December of the year before.
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

const QRegularExpression& isoPattern() {
  // Groups 1 to 7 are year, month, day, hour, minute, second and fraction; 8 is the whole zone, 9
  // to 11 its sign, hours and minutes. parse relies on these numbers. The zone sits inside the
  // time part, so a date alone cannot carry one.
  static const QRegularExpression pattern(QStringLiteral(
      R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
  return pattern;
}

// Milliseconds of a wall time counted from the epoch as if it were UTC.
std::optional<std::int64_t> wallMs(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                                   std::int64_t minute, std::int64_t second, std::int64_t ms) {
  // Month roll-over: the thirteenth month is January of the next year, month 0 December.
  const std::int64_t monthIndex = month - 1;
  year += floorDiv(monthIndex, 12);
  month = monthIndex - floorDiv(monthIndex, 12) * 12 + 1;
  // Counting from the first of the month lets any day number roll over: 2026-02-30 is 1 February
  // plus 29 days, 2 March, and day 00 is the last day of the month before.
  const std::int64_t days = daysFromCivil(year, month, 1) + day - 1;
  const std::int64_t total = days * kMsPerDay + hour * 3'600'000LL + minute * 60'000LL + second * 1000LL + ms;
  return total;
}

std::optional<QDateTime> fromWallMs(std::int64_t wall, bool utc) {
  // A local wall time may lie past the limit while its instant does not, so a day of margin is
  // left here and the exact bound is checked once the instant is known.
  if (wall > LenientDateTime::kMaxEpochMs + kMsPerDay || wall < -LenientDateTime::kMaxEpochMs - kMsPerDay) {
    return std::nullopt;
  }
  if (utc) {
    if (wall > LenientDateTime::kMaxEpochMs || wall < -LenientDateTime::kMaxEpochMs) {
      return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(wall, QTimeZone::utc());
  }
  // Rounding down keeps the time of day non-negative before 1970: a wall of -1 ms is day -1 at
  // 86,399,999 ms.
  const std::int64_t days = floorDiv(wall, kMsPerDay);
  const auto msOfDay = static_cast<int>(wall - days * kMsPerDay);
  const QDateTime local(QDate::fromJulianDay(days + kUnixEpochJulianDay), QTime::fromMSecsSinceStartOfDay(msOfDay));
  if (!local.isValid()) {
    return std::nullopt;
  }
  const auto epoch = local.toMSecsSinceEpoch();
  if (epoch > LenientDateTime::kMaxEpochMs || epoch < -LenientDateTime::kMaxEpochMs) {
    return std::nullopt;
  }
  return local;
}

}  // namespace

std::optional<QDateTime> LenientDateTime::parse(const QString& text) {
  const auto match = isoPattern().match(text);
  if (!match.hasMatch()) {
    return std::nullopt;
  }
  // A part left out of the text counts as 0, so "2026-01-31T12" means 12:00:00.
  auto number = [&](int group) -> std::int64_t {
    const auto captured = match.captured(group);
    return captured.isEmpty() ? 0 : captured.toLongLong();
  };
  std::int64_t ms = 0;
  const auto fraction = match.captured(7);
  if (!fraction.isEmpty()) {
    // Milliseconds from the first three digits; finer digits are below what is kept.
    ms = fraction.left(3).leftJustified(3, QLatin1Char('0')).toLongLong();
  }
  auto wall = wallMs(number(1), number(2), number(3), number(4), number(5), number(6), ms);
  if (!wall) {
    return std::nullopt;
  }
  const auto zone = match.captured(8);
  if (zone.isEmpty()) {
    return fromWallMs(*wall, false);
  }
  // "Z" leaves group 9 empty and shifts nothing. For 12:00:00-0130 the sign is -1, so 5,400,000 ms
  // are added and the result is 13:30 UTC.
  if (!match.captured(9).isEmpty()) {
    const std::int64_t sign = match.captured(9) == QLatin1String("-") ? -1 : 1;
    // A wall time east of UTC is earlier in UTC.
    *wall -= sign * (number(10) * 3'600'000LL + number(11) * 60'000LL);
  }
  return fromWallMs(*wall, true);
}

std::optional<QDateTime> LenientDateTime::fromEpochSeconds(std::int64_t seconds) {
  constexpr std::int64_t kMaxSeconds = kMaxEpochMs / 1000;
  // Compared in seconds, before the multiplication below could overflow.
  if (seconds > kMaxSeconds || seconds < -kMaxSeconds) {
    return std::nullopt;
  }
  return QDateTime::fromMSecsSinceEpoch(seconds * 1000);
}

std::optional<std::int64_t> LenientDateTime::parseInteger(const QString& text) {
  QString digits = text.trimmed();
  bool negative = false;
  if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) {
    negative = digits.startsWith(QLatin1Char('-'));
    digits = digits.mid(1);
  }
  int base = 10;
  if (digits.startsWith(QLatin1String("0x")) || digits.startsWith(QLatin1String("0X"))) {
    base = 16;
    digits = digits.mid(2);
  }
  if (digits.isEmpty()) {
    return std::nullopt;
  }
  // toLongLong alone would take a second sign, reading "+-5" as -5, so every character must be a
  // plain digit of the base.
  for (const QChar c : digits) {
    const bool ok = base == 10 ? c.isDigit() && c.unicode() < 128 : isxdigit(c.unicode()) && c.unicode() < 128;
    if (!ok) {
      return std::nullopt;
    }
  }
  bool ok = false;
  const auto value = digits.toLongLong(&ok, base);
  // Too many digits for 64 bits give none. The magnitude is read without its sign, so negating it
  // cannot overflow.
  if (!ok) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

QString LenientDateTime::format(const QDateTime& value) {
  const QDate date = value.date();
  const int year = date.year();
  QString yearText;
  if (year >= 0 && year <= 9999) {
    yearText = QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
  } else {
    // The sign is written separately and the number padded without it: year 12026 becomes
    // "+012026", a form isoPattern also accepts.
    yearText = (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
               QStringLiteral("%1").arg(std::abs(year), 6, 10, QLatin1Char('0'));
  }
  const auto rest = value.toString(QStringLiteral("-MM-dd'T'HH:mm:ss.zzz"));
  // A UTC time can report either spec, depending on how it was built.
  const bool utc =
      value.timeSpec() == Qt::UTC || (value.timeSpec() == Qt::TimeZone && value.timeZone() == QTimeZone::utc());
  return yearText + rest + (utc ? QStringLiteral("Z") : QString());
}

}  // namespace zelk::vpn

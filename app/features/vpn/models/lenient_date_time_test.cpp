/*
 * Checks LenientDateTime through its public functions: a table of texts with the expected time or
 * none, then single checks for integers, epoch seconds and the written form. Expected values come
 * from two helpers, one in the machine's own zone and one in UTC, so the table does not depend on
 * where it runs.
 */
#include "app/features/vpn/models/lenient_date_time.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace zelk::vpn {
namespace {

// Without a zone argument QDateTime takes local time, as parse does for text without a zone.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

TEST(LenientDateTimeTest, ReadsTheForms) {
  struct Case {
    const char* text;
    std::optional<QDateTime> expected;
  };
  // The refused rows each break one rule: "+3" lacks the second digit of the offset hours, and a
  // bare "T" has no hour after it. The last row fits the pattern and fails only on the range,
  // which ends in the year 275760.
  const std::vector<Case> cases = {
      {"2026-01-31", local(2026, 1, 31)},
      {"2026-01-31T12", local(2026, 1, 31, 12)},
      {"2026-01-31 12:34", local(2026, 1, 31, 12, 34)},
      {"20260131T123456", local(2026, 1, 31, 12, 34, 56)},
      {"2026-01-31T12:34:56.789123", local(2026, 1, 31, 12, 34, 56, 789)},
      {"2026-01-31T12:34:56,5", local(2026, 1, 31, 12, 34, 56, 500)},
      {"2026-01-31T12:00:00z", utc(2026, 1, 31, 12)},
      {"2026-01-31T12:00:00 Z", utc(2026, 1, 31, 12)},
      {"2026-01-31T12:00:00-0130", utc(2026, 1, 31, 13, 30)},
      {"2026-01-31T12:00:00+03", utc(2026, 1, 31, 9)},
      {"+002026-01-31", local(2026, 1, 31)},
      // Values beyond their range roll over.
      {"2025-13-01", local(2026, 1, 1)},
      {"2026-02-30", local(2026, 3, 2)},
      {"2026-01-31T24:00:00", local(2026, 2, 1)},
      {"2026-03-00", local(2026, 2, 28)},
      // Not this form.
      {"", std::nullopt},
      {"2026-1-31", std::nullopt},
      {"2026-01-31T", std::nullopt},
      {"2026-01-31T12:00:00+3", std::nullopt},
      {"31.01.2026", std::nullopt},
      {"2026-01-31Z", std::nullopt},
      {" 2026-01-31", std::nullopt},
      // Beyond the representable range.
      {"+999999-12-31", std::nullopt},
  };
  for (const auto& c : cases) {
    // The text is added to the message because it alone tells which row failed.
    EXPECT_EQ(LenientDateTime::parse(QString::fromLatin1(c.text)), c.expected) << c.text;
  }
}

TEST(LenientDateTimeTest, IntegersAndFormatting) {
  EXPECT_EQ(LenientDateTime::parseInteger(QStringLiteral(" -42 ")), -42);
  EXPECT_EQ(LenientDateTime::parseInteger(QStringLiteral("0xff")), 255);
  EXPECT_EQ(LenientDateTime::parseInteger(QStringLiteral("12a")), std::nullopt);
  EXPECT_EQ(LenientDateTime::parseInteger(QStringLiteral("1.5")), std::nullopt);
  // A sign alone leaves no digits to read.
  EXPECT_EQ(LenientDateTime::parseInteger(QStringLiteral("-")), std::nullopt);
  // One second past the last accepted value, kMaxEpochMs / 1000.
  EXPECT_EQ(LenientDateTime::fromEpochSeconds(8'640'000'000'001LL), std::nullopt);

  EXPECT_EQ(LenientDateTime::format(local(2026, 1, 31, 12)), QStringLiteral("2026-01-31T12:00:00.000"));
  EXPECT_EQ(LenientDateTime::format(utc(2026, 1, 31, 12, 0, 0, 5)), QStringLiteral("2026-01-31T12:00:00.005Z"));
}

}  // namespace
}  // namespace zelk::vpn

/*
 * Checks the time stamp format, the line limit and the independence of published lists. Each test
 * passes its own time source, so the expected text doesn't depend on the real clock.
 */
#include "app/core/services/debug_log_service.h"

#include <gtest/gtest.h>

namespace zelk::app {
namespace {

QDateTime at(int h, int m, int s) { return QDateTime(QDate(2026, 3, 1), QTime(h, m, s)); }

TEST(DebugLogServiceTest, LineStartsWithZeroPaddedTwentyFourHourTime) {
  QDateTime now = at(9, 5, 3);
  // Captures now by reference, so assigning it later moves the service's time.
  DebugLogService log([&] { return now; });
  log.log("Connecting");
  now = at(21, 0, 59);
  log.log("Connected");
  EXPECT_EQ(log.lines(), (QStringList{"[09:05:03] Connecting", "[21:00:59] Connected"}));
}

TEST(DebugLogServiceTest, KeepsTheLastTwoHundredLinesInOrder) {
  DebugLogService log([] { return at(12, 0, 0); });
  QList<QStringList> published;
  auto sub = log.changes().listen([&](const QStringList& lines) { published.append(lines); });
  // One line more than the limit, so exactly one is dropped.
  for (int i = 1; i <= 201; ++i) {
    log.log(QString::number(i));
  }
  ASSERT_EQ(log.lines().size(), DebugLogService::kMaxLines);
  EXPECT_EQ(log.lines().first(), "[12:00:00] 2");
  EXPECT_EQ(log.lines().last(), "[12:00:00] 201");
  ASSERT_EQ(published.size(), 201);
  EXPECT_EQ(published[199].size(), 200);
  EXPECT_EQ(published[199].first(), "[12:00:00] 1");
  EXPECT_EQ(published[200], log.lines());
}

TEST(DebugLogServiceTest, PublishedListIsACopy) {
  DebugLogService log([] { return at(12, 0, 0); });
  QStringList first;
  auto sub = log.changes().listen([&](const QStringList& lines) {
    // Keeps only the first delivery; were it tied to the service's list, "b" would show up in it.
    if (first.isEmpty()) first = lines;
  });
  log.log("a");
  log.log("b");
  EXPECT_EQ(first, QStringList{"[12:00:00] a"});
}

}  // namespace
}  // namespace zelk::app

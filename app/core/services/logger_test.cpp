/*
 * Checks which reports Logger::error produces for each mix of arguments, by capturing them through
 * the sink instead of standard error.
 */
#include "app/core/services/logger.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

namespace zelk::app {
namespace {

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Splits on line breaks, so a stack trace report counts as several entries.
    Logger::setSink([this](const QString& line) { lines += line.split('\n'); });
  }
  // The sink is global and captures this fixture, so it must be removed before the fixture is
  // destroyed.
  void TearDown() override { Logger::setSink({}); }
  QStringList lines;
};

TEST_F(LoggerTest, MessageOnlyPrintsOneTimeStampedLine) {
  Logger::error("boom");
  ASSERT_EQ(lines.size(), 1);
  const QRegularExpression header(R"(^\[ERROR \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\] boom$)");
  EXPECT_TRUE(header.match(lines[0]).hasMatch()) << lines[0].toStdString();
}

TEST_F(LoggerTest, ErrorAndStackTracePrintThreeReports) {
  Logger::error("failed", "socket closed", "#0 main\n#1 start");
  // Header, details, trace heading and two trace lines make five.
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines[1], "[ERROR DETAILS] socket closed");
  EXPECT_EQ(lines[2], "[STACK TRACE]");
  EXPECT_EQ(lines[3], "#0 main");
  EXPECT_EQ(lines[4], "#1 start");
}

TEST_F(LoggerTest, StackTraceWithoutErrorSkipsDetails) {
  Logger::error("failed", {}, "#0 main");
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[1], "[STACK TRACE]");
}

}  // namespace
}  // namespace zelk::app

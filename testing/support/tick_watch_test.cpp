#include "testing/support/tick_watch.h"

#include "testing/support/task_helpers.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <functional>
#include <thread>

namespace zelk::testing {
namespace {

using namespace std::chrono_literals;

// Runs `step` on the UI thread from its event loop while a watch ticks, and the loop a while after.
void watchStep(TickWatch& watch, const std::function<void()>& step) {
  watch.start();
  QTimer::singleShot(100, step);
  (void)waitUntil([] { return false; }, 1000ms);
  watch.stop();
}

struct OwnStep {
  const char* name;
  std::function<void()> step;
};

// A wait of the thread's own and its work on a processor count in full.
class CountedAsOwn : public ::testing::TestWithParam<OwnStep> {};

TEST_P(CountedAsOwn, InFull) {
  TickWatch watch;
  watchStep(watch, GetParam().step);
  EXPECT_GE(watch.longestMs(), 250) << GetParam().name;
  EXPECT_GE(watch.longestOwnMs(), 250) << GetParam().name;
  EXPECT_GT(watch.ticks(), 30);
  ASSERT_FALSE(watch.late().empty());
  EXPECT_GE(watch.late().front().ownMs, 250);
}

INSTANTIATE_TEST_SUITE_P(Steps, CountedAsOwn,
                         ::testing::Values(OwnStep{"a read of a pipe another thread writes 400 ms later",
                                                   [] {
                                                     int ends[2];
                                                     ASSERT_EQ(::pipe(ends), 0);
                                                     std::thread writer([&] {
                                                       std::this_thread::sleep_for(400ms);
                                                       (void)::write(ends[1], "x", 1);
                                                     });
                                                     char byte = 0;
                                                     EXPECT_EQ(::read(ends[0], &byte, 1), 1);
                                                     writer.join();
                                                     ::close(ends[0]);
                                                     ::close(ends[1]);
                                                   }},
                                           OwnStep{"a sleep of 400 ms", [] { std::this_thread::sleep_for(400ms); }},
                                           OwnStep{"300 ms of work on a processor", [] {
                                                     const qint64 end = TickWatch::threadCpuNs() + 300000000;
                                                     while (TickWatch::threadCpuNs() < end) {
                                                     }
                                                   }}));

// The whole program stopped from outside for 300 ms, as a host that runs another machine on
// the processor stops it: the tick is late on the wall clock, and none of it is the program's.
TEST(TickWatch, TimeTheProgramWasHeldFromOutsideIsNotItsOwn) {
  TickWatch watch;
  watchStep(watch, [] {
    const QString pid = QString::number(QCoreApplication::applicationPid());
    ASSERT_TRUE(QProcess::startDetached(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("kill -STOP %1; sleep 0.3; kill -CONT %1").arg(pid)}));
  });
  EXPECT_GE(watch.longestMs(), 250);
  EXPECT_LT(watch.longestOwnMs(), 50);
}

}  // namespace
}  // namespace zelk::testing

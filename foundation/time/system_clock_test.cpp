/*
 * Runs the real clock against real time, so the timer and sleep tests truly wait. Lower bounds are
 * strict, while upper bounds are loose because a busy machine can make a timer late. To show that
 * a timer stays quiet, a test waits on a condition that is false throughout and then checks the
 * count or flag again.
 */
#include "foundation/time/clock.h"

#include "testing/support/task_helpers.h"

#include <gtest/gtest.h>

#include <memory>

namespace zelk::time {
namespace {

using namespace std::chrono_literals;
using zelk::testing::runTask;
using zelk::testing::waitUntil;

TEST(SystemClockTest, SingleShotFiresOnceAfterItsDelay) {
  SystemClock clock;
  const Duration start = clock.elapsed();
  int count = 0;
  Duration firedAt{};
  const TimerHandle handle = clock.singleShot(30ms, [&] {
    ++count;
    firedAt = clock.elapsed();
  });
  EXPECT_TRUE(handle.isActive());
  ASSERT_TRUE(waitUntil([&] { return count > 0; }));
  EXPECT_GE(firedAt - start, 30ms);
  EXPECT_FALSE(handle.isActive());
  // This condition cannot come true, so the call just lets 60 ms pass, twice the delay, in which a
  // timer that wrongly repeated would fire again.
  waitUntil([] { return false; }, 60ms);
  EXPECT_EQ(count, 1);
}

TEST(SystemClockTest, PeriodicRepeatsUntilCancelled) {
  SystemClock clock;
  int count = 0;
  TimerHandle handle = clock.periodic(10ms, [&] { ++count; });
  ASSERT_TRUE(waitUntil([&] { return count >= 3; }));
  handle.cancel();
  const int stopped = count;
  waitUntil([] { return false; }, 50ms);
  EXPECT_EQ(count, stopped);
}

TEST(SystemClockTest, DroppedTimerNeverFires) {
  SystemClock clock;
  bool fired = false;
  {
    const TimerHandle handle = clock.singleShot(5ms, [&] { fired = true; });
  }
  waitUntil([] { return false; }, 40ms);
  EXPECT_FALSE(fired);
}

TEST(SystemClockTest, CallbackDroppingItsOwnHandleIsSafe) {
  SystemClock clock;
  // The handle sits on the heap so that the callback can destroy it while it is running.
  auto handle = std::make_unique<TimerHandle>();
  int count = 0;
  *handle = clock.periodic(5ms, [&, tag = std::make_shared<int>(3)] {
    // `tag` is read after the handle is gone, so the captures must outlive it. One firing gives 3;
    // a second would give 6.
    handle.reset();
    count += *tag;
  });
  ASSERT_TRUE(waitUntil([&] { return count > 0; }));
  waitUntil([] { return false; }, 30ms);
  EXPECT_EQ(count, 3);
}

QCoro::Task<Duration> timedSleep(Clock& clock, Duration delay) {
  const Duration start = clock.elapsed();
  co_await clock.sleep(delay);
  co_return clock.elapsed() - start;
}

TEST(SystemClockTest, SleepWaitsAboutTheDelay) {
  SystemClock clock;
  const Duration slept = runTask(timedSleep(clock, 25ms));
  EXPECT_GE(slept, 25ms);
  EXPECT_LT(slept, 2s);
}

TEST(SystemClockTest, NowIsTheLocalWallClock) {
  SystemClock clock;
  const QDateTime now = clock.now();
  EXPECT_LE(qAbs(now.msecsTo(QDateTime::currentDateTime())), 1000);
  EXPECT_EQ(now.timeSpec(), Qt::LocalTime);
}

}  // namespace
}  // namespace zelk::time

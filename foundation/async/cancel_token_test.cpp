/*
 * Runs small coroutines that sleep on a token and note in a shared record when they woke. Virtual
 * time moves only through advance(), while wakes caused by a cancel are queued on the Qt event
 * loop, so a test advances or cancels, pumps, and then reads the record.
 */
#include "foundation/async/cancel_token.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <memory>

namespace zelk::async {
namespace {

using namespace std::chrono_literals;

struct Woken {
  bool done = false;
  // Stays at -1 until the sleep ends, which no elapsed time can be mistaken for.
  time::Duration at{-1};
};

// The token and the record are taken by value, so the suspended frame keeps its own copies; the
// clock is a reference and must outlive the sleep.
QCoro::Task<> sleepInto(CancelToken token, time::Duration delay, time::VirtualClock& clock,
                        std::shared_ptr<Woken> woken) {
  co_await token.sleep(delay, clock);
  woken->done = true;
  woken->at = clock.elapsed();
}

std::shared_ptr<Woken> sleeping(const CancelToken& token, time::Duration delay, time::VirtualClock& clock) {
  auto woken = std::make_shared<Woken>();
  // The coroutine has already run up to its sleep when this returns. Dropping the task does not
  // end it: the frame lives on until it is resumed.
  [[maybe_unused]] auto task = sleepInto(token, delay, clock, woken);
  return woken;
}

void pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); }

TEST(CancelToken, ASleepLastsItsDelayAndEachSleepKeepsItsOwnTimer) {
  time::VirtualClock clock;
  const CancelToken token(7);
  const auto shortSleep = sleeping(token, 1000ms, clock);
  const auto longSleep = sleeping(token, 3000ms, clock);
  clock.advance(1000ms);
  pump();
  EXPECT_TRUE(shortSleep->done);
  EXPECT_FALSE(longSleep->done) << "the other sleep's timer woke it";
  clock.advance(2000ms);
  pump();
  EXPECT_TRUE(longSleep->done);
  EXPECT_EQ(longSleep->at, 3000ms);
  EXPECT_FALSE(token.isCancelled());
}

TEST(CancelToken, ACancelEndsTheSleepsFromTheEventLoopAndTheirTimersWithThem) {
  time::VirtualClock clock;
  const CancelToken token;
  const auto first = sleeping(token, 5000ms, clock);
  const auto second = sleeping(token, 8000ms, clock);
  clock.advance(100ms);
  token.cancel();
  EXPECT_FALSE(first->done) << "resumed inside cancel()";
  pump();
  EXPECT_TRUE(first->done);
  EXPECT_TRUE(second->done);
  EXPECT_EQ(first->at, 100ms);
  // A sleep on a cancelled token does not wait at all.
  const auto late = sleeping(token, 5000ms, clock);
  // No pump is needed: await_ready() sees the cancelled flag, so the coroutine never suspends.
  EXPECT_TRUE(late->done);
  // Goes past the 5000 ms and 8000 ms marks, when the cancelled timers would have been due.
  clock.advance(10s);
  pump();
}

TEST(CancelToken, AChildIsCancelledWithItsParentButNeverCancelsIt) {
  time::VirtualClock clock;
  const CancelToken parent(42);
  const auto child = parent.child();
  const auto grandchild = child.child();
  EXPECT_EQ(grandchild.id(), 42u);
  const auto ownSleep = sleeping(grandchild, 5000ms, clock);

  const auto other = parent.child();
  other.cancel();
  EXPECT_TRUE(other.isCancelled());
  EXPECT_FALSE(parent.isCancelled());
  EXPECT_FALSE(child.isCancelled());

  parent.cancel();
  EXPECT_TRUE(child.isCancelled());
  EXPECT_TRUE(grandchild.isCancelled());
  pump();
  EXPECT_TRUE(ownSleep->done);
  // child() copies the cancelled flag, since a finished cancel() will not visit children added
  // later.
  EXPECT_TRUE(parent.child().isCancelled()) << "a run that is over has no live part";
}

}  // namespace
}  // namespace zelk::async

/*
 * Pins down how the virtual clock orders, times, cancels and repeats timers, and how coroutines
 * sleeping on it wake. Time moves through advance() alone, so the expected times are exact and
 * nothing waits for real. Callbacks log into locals that are compared after an advance, and
 * handles are held for as long as their timers should live. The closing tests run a polling
 * coroutine through the global clock and check how that global is swapped and restored.
 */
#include "foundation/time/clock.h"

#include "testing/support/task_helpers.h"

#include <QMetaObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace zelk::time {
namespace {

using namespace std::chrono_literals;

struct Fired {
  QString name;
  Duration at;
  bool operator==(const Fired&) const = default;
};

// GoogleTest finds this by argument lookup and uses it in failure messages, where an entry then
// reads like "a@100", the time being in milliseconds.
void PrintTo(const Fired& fired, std::ostream* out) { *out << fired.name.toStdString() << "@" << fired.at.count(); }

struct OrderCase {
  // Becomes the last part of the test's name, so it must be unique within the suite and made of
  // letters, digits and underscores.
  const char* title;
  std::vector<std::pair<QString, Duration>> timers;
  Duration advance;
  // Listed in firing order. A timer left out of it must still be pending after the advance.
  std::vector<Fired> expected;
};

class VirtualClockOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(VirtualClockOrderTest, FiresDueTimersInTimeOrderAtTheirDueTime) {
  const OrderCase& c = GetParam();
  VirtualClock clock;
  std::vector<Fired> fired;
  // Keeps the timers alive until the advance, since a dropped handle cancels its timer.
  std::vector<TimerHandle> handles;
  for (const auto& [name, delay] : c.timers) {
    handles.push_back(clock.singleShot(delay, [&, name] { fired.push_back({name, clock.elapsed()}); }));
  }
  clock.advance(c.advance);
  EXPECT_EQ(fired, c.expected);
  EXPECT_EQ(clock.elapsed(), c.advance);
  // A timer has either fired or is still waiting: with timers at 999 ms and 1001 ms and an advance
  // of 1 s, one fires and one is left.
  EXPECT_EQ(clock.pendingTimerCount(), static_cast<int>(c.timers.size() - c.expected.size()));
}

// The last three cases probe the edges. A timer due at 1001 ms lies past the 1000 ms target and
// waits. An advance of zero still runs the loop, so a timer due at 0 fires. A delay of -5 ms is
// raised to 0, so it fires at 0 ms although the advance goes on to 10 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, VirtualClockOrderTest,
    ::testing::Values(OrderCase{"reverse_creation",
                                {{"c", 300ms}, {"b", 200ms}, {"a", 100ms}},
                                1s,
                                {{"a", 100ms}, {"b", 200ms}, {"c", 300ms}}},
                      OrderCase{"same_due_keeps_creation_order",
                                {{"first", 50ms}, {"second", 50ms}},
                                50ms,
                                {{"first", 50ms}, {"second", 50ms}}},
                      OrderCase{"not_yet_due_waits", {{"soon", 999ms}, {"later", 1001ms}}, 1s, {{"soon", 999ms}}},
                      OrderCase{"zero_delay_fires_on_advance", {{"now", 0ms}}, 0ms, {{"now", 0ms}}},
                      OrderCase{"negative_delay_is_now", {{"past", -5ms}}, 10ms, {{"past", 0ms}}}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(VirtualClockTest, TimeStandsStillUntilAdvanced) {
  VirtualClock clock;
  bool fired = false;
  const TimerHandle handle = clock.singleShot(10ms, [&] { fired = true; });
  // Running the real event loop must not fire virtual timers.
  QCoreApplication::processEvents();
  EXPECT_FALSE(fired);
  EXPECT_EQ(clock.elapsed(), 0ms);
  EXPECT_TRUE(handle.isActive());
  clock.advance(10ms);
  EXPECT_TRUE(fired);
  EXPECT_FALSE(handle.isActive());
}

TEST(VirtualClockTest, PeriodicFiresRepeatedlyAcrossAdvances) {
  VirtualClock clock;
  std::vector<Duration> at;
  const TimerHandle handle = clock.periodic(1s, [&] { at.push_back(clock.elapsed()); });
  clock.advance(3500ms);
  EXPECT_EQ(at, (std::vector<Duration>{1s, 2s, 3s}));
  // This reaches exactly 4 s, and a timer due right on the target still fires. Had the rounds
  // restarted at the end of the first advance, the next would come at 4.5 s.
  clock.advance(500ms);
  EXPECT_EQ(at, (std::vector<Duration>{1s, 2s, 3s, 4s}));
  EXPECT_TRUE(handle.isActive());
  // The periodic timer's next round, due at 5 s, is already waiting.
  EXPECT_EQ(clock.pendingTimerCount(), 1);
}

TEST(VirtualClockTest, ZeroIntervalPeriodicStillLetsTimeMoveOn) {
  VirtualClock clock;
  int count = 0;
  // The interval is raised to 1 ms, giving rounds at 1, 2, 3, 4 and 5 ms. With a step of zero the
  // advance would never end.
  const TimerHandle handle = clock.periodic(0ms, [&] { ++count; });
  clock.advance(5ms);
  EXPECT_EQ(count, 5);
}

TEST(VirtualClockTest, CancelledOrDroppedTimersNeverFire) {
  VirtualClock clock;
  int fired = 0;
  TimerHandle cancelled = clock.singleShot(10ms, [&] { ++fired; });
  {
    const TimerHandle dropped = clock.singleShot(10ms, [&] { ++fired; });
  }
  TimerHandle replaced = clock.periodic(10ms, [&] { ++fired; });
  // Assigning over the handle drops the periodic timer. The new timer adds 100 and the others add
  // 1, so a total of exactly 100 shows that none of those fired.
  replaced = clock.singleShot(20ms, [&] { fired += 100; });
  EXPECT_EQ(clock.pendingTimerCount(), 2);
  cancelled.cancel();
  // Cancelling a second time must change nothing.
  cancelled.cancel();
  EXPECT_FALSE(cancelled.isActive());
  EXPECT_EQ(clock.pendingTimerCount(), 1);
  clock.advance(1s);
  EXPECT_EQ(fired, 100);
  EXPECT_EQ(clock.pendingTimerCount(), 0);
}

TEST(VirtualClockTest, MovedHandleKeepsTheTimer) {
  VirtualClock clock;
  bool fired = false;
  TimerHandle outer;
  {
    TimerHandle inner = clock.singleShot(5ms, [&] { fired = true; });
    outer = std::move(inner);
    // The emptied handle is read on purpose: it must have let go of the timer, or leaving this
    // scope would cancel it.
    EXPECT_FALSE(inner.isActive());
  }
  EXPECT_TRUE(outer.isActive());
  clock.advance(5ms);
  EXPECT_TRUE(fired);
}

TEST(VirtualClockTest, CallbackCanCancelItselfAndOthers) {
  VirtualClock clock;
  std::vector<QString> log;
  TimerHandle self;
  TimerHandle victim;
  int rounds = 0;
  // Both handles are declared before the callback so that it can reach them by reference.
  self = clock.periodic(100ms, [&] {
    log.push_back(QStringLiteral("self"));
    if (++rounds == 2) {
      // The clock has already queued the round for 300 ms when this second one runs, so cancelling
      // must also stop an entry that is waiting in the map.
      self.cancel();
      victim.cancel();
    }
  });
  // Due together with the second round but created later, so it would fire right after it.
  victim = clock.singleShot(200ms, [&] { log.push_back(QStringLiteral("victim")); });
  clock.advance(1s);
  EXPECT_EQ(log, (std::vector<QString>{"self", "self"}));
  EXPECT_FALSE(self.isActive());
  EXPECT_EQ(clock.pendingTimerCount(), 0);
}

TEST(VirtualClockTest, CallbackDroppingItsOwnHandleIsSafe) {
  VirtualClock clock;
  auto handle = std::make_unique<TimerHandle>();
  int count = 0;
  *handle = clock.periodic(10ms, [&, tag = std::make_shared<int>(7)] {
    count += *tag;
    // The round for 20 ms is already queued when the handle goes. If the rounds went on, ten of
    // them would make 70; a single one makes 7.
    handle.reset();
  });
  clock.advance(100ms);
  EXPECT_EQ(count, 7);
}

TEST(VirtualClockTest, TimerStartedInCallbackFiresWithinTheSameAdvance) {
  VirtualClock clock;
  std::vector<Fired> fired;
  TimerHandle chained;
  const TimerHandle first = clock.singleShot(100ms, [&] {
    fired.push_back({"first", clock.elapsed()});
    // The delay counts from the clock's time inside the callback, so this is due at 100 + 250 =
    // 350 ms: after `other` at 300 ms but still within the 400 ms advance.
    chained = clock.singleShot(250ms, [&] { fired.push_back({"chained", clock.elapsed()}); });
  });
  const TimerHandle other = clock.singleShot(300ms, [&] { fired.push_back({"other", clock.elapsed()}); });
  clock.advance(400ms);
  EXPECT_EQ(fired, (std::vector<Fired>{{"first", 100ms}, {"other", 300ms}, {"chained", 350ms}}));
}

TEST(VirtualClockTest, QueuedWorkRunsBetweenFirings) {
  VirtualClock clock;
  QObject context;
  std::vector<QString> log;
  const TimerHandle a = clock.singleShot(10ms, [&] {
    log.push_back("a");
    // A queued call waits for the event loop, which the clock runs after a callback and before
    // moving on to 20 ms. It needs an application object, as the clock skips that step without
    // one.
    QMetaObject::invokeMethod(
        &context, [&] { log.push_back("queued"); }, Qt::QueuedConnection);
  });
  const TimerHandle b = clock.singleShot(20ms, [&] { log.push_back("b"); });
  clock.advance(20ms);
  EXPECT_EQ(log, (std::vector<QString>{"a", "queued", "b"}));
}

TEST(VirtualClockTest, WallClockFollowsSetNowAndAdvance) {
  VirtualClock clock;
  const QDateTime start(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::systemTimeZone());
  // Moving off zero first makes the test notice a setNow() that ignores elapsed time. At the end
  // 95 s have elapsed, but the wall clock is only 90 s past `start`.
  clock.advance(5s);
  clock.setNow(start);
  EXPECT_EQ(clock.now(), start);
  clock.advance(90s);
  EXPECT_EQ(clock.now(), start.addSecs(90));
  EXPECT_EQ(clock.elapsed(), 95s);
}

TEST(VirtualClockTest, HandleOutlivingTheClockIsSafe) {
  TimerHandle single;
  TimerHandle repeating;
  {
    VirtualClock clock;
    single = clock.singleShot(10ms, [] {});
    repeating = clock.periodic(10ms, [] {});
  }
  // The clock's destructor marked both controls done, so the handles read as inactive and the
  // later cancel has nothing left to stop.
  EXPECT_FALSE(single.isActive());
  EXPECT_FALSE(repeating.isActive());
  single.cancel();
}

QCoro::Task<std::vector<Duration>> sleepTwice(Clock& clock) {
  std::vector<Duration> woke;
  co_await clock.sleep(300ms);
  woke.push_back(clock.elapsed());
  co_await clock.sleep(700ms);
  woke.push_back(clock.elapsed());
  co_return woke;
}

TEST(VirtualClockTest, SleepResumesOnAdvance) {
  VirtualClock clock;
  std::optional<std::vector<Duration>> result;
  QObject context;
  // The coroutine starts at the call and runs to its first sleep, so a timer is already waiting
  // when the clock advances.
  QCoro::connect(sleepTwice(clock), &context, [&](std::vector<Duration> woke) { result = std::move(woke); });
  clock.advance(299ms);
  EXPECT_FALSE(result.has_value());
  EXPECT_EQ(clock.pendingTimerCount(), 1);
  // The second sleep starts within this advance, while the clock stands at 300 ms, so it ends at
  // 1000 ms and not 700 ms after the advance's end.
  clock.advance(2s);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, (std::vector<Duration>{300ms, 1000ms}));
  EXPECT_EQ(clock.pendingTimerCount(), 0);
}

// Start a worker, wait a fixed 3 s, then poll every 500 ms until it reports ready or a
// deadline passes; a 1 s status poll runs alongside, starting 1 s after the worker.
QCoro::Task<std::optional<Duration>> waitForReady(Clock& clock, std::shared_ptr<int> polls, int readyAfterPolls,
                                                  Duration deadline) {
  // The handle lives in the coroutine's frame, so returning by either path stops the poll. The
  // callback shares ownership of the counter.
  TimerHandle statusPoll = clock.periodic(1s, [polls] { ++*polls; });
  co_await clock.sleep(3s);
  // The deadline is a reading of the clock, not a length of time from the call. With 10 s the last
  // check is at 9.5 s, and the wake-up at 10 s ends the loop.
  while (clock.elapsed() < deadline) {
    if (*polls >= readyAfterPolls) {
      co_return clock.elapsed();
    }
    co_await clock.sleep(500ms);
  }
  co_return std::nullopt;
}

struct PollCase {
  const char* title;
  int readyAfterPolls;
  std::optional<Duration> expected;
};

class VirtualClockPollTest : public ::testing::TestWithParam<PollCase> {};

TEST_P(VirtualClockPollTest, FixedWaitThenPollUntilDeadline) {
  const PollCase& c = GetParam();
  VirtualClock clock;
  // The coroutine is handed Clock::global(), so the virtual clock has to be installed before that
  // call. Declared after the clock, this guard is undone before the clock goes.
  const ScopedGlobalClock scoped(clock);
  auto polls = std::make_shared<int>(0);
  bool done = false;
  std::optional<Duration> readyAt;
  QObject context;
  QCoro::connect(waitForReady(Clock::global(), polls, c.readyAfterPolls, 10s), &context,
                 [&](std::optional<Duration> at) {
                   done = true;
                   readyAt = at;
                 });
  clock.advance(2999ms);
  // The status poll has run at 1 s and 2 s; its third round is due at 3 s, one millisecond ahead.
  EXPECT_EQ(*polls, 2);
  EXPECT_FALSE(done);
  clock.advance(1min);
  EXPECT_TRUE(done);
  EXPECT_EQ(readyAt, c.expected);
  // The status poll ends with the waiting coroutine.
  EXPECT_EQ(clock.pendingTimerCount(), 0);
}

// The status poll was created before the sleeps, so it goes first when both are due. At 3 s the
// count is therefore already 3 when the coroutine looks, and 6 polls are seen at 6 s instead of at
// 6.5 s.
INSTANTIATE_TEST_SUITE_P(Cases, VirtualClockPollTest,
                         ::testing::Values(PollCase{"ready_at_the_fixed_wait", 3, 3s},
                                           PollCase{"ready_while_polling", 5, 5s}, PollCase{"half_second_steps", 6, 6s},
                                           PollCase{"never_ready", 100, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.title); });

TEST(ScopedGlobalClockTest, InstallsAndRestoresNested) {
  Clock* const system = &Clock::global();
  VirtualClock outer;
  VirtualClock inner;
  {
    const ScopedGlobalClock first(outer);
    EXPECT_EQ(&Clock::global(), &outer);
    {
      const ScopedGlobalClock second(inner);
      EXPECT_EQ(&Clock::global(), &inner);
    }
    EXPECT_EQ(&Clock::global(), &outer);
  }
  EXPECT_EQ(&Clock::global(), system);
  Clock::setGlobal(&outer);
  EXPECT_EQ(&Clock::global(), &outer);
  // Null brings back the default clock, and it must be the same object as before.
  Clock::setGlobal(nullptr);
  EXPECT_EQ(&Clock::global(), system);
  EXPECT_NE(dynamic_cast<SystemClock*>(system), nullptr);
}

}  // namespace
}  // namespace zelk::time

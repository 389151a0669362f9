/*
 * Checks that the mutex serves coroutines in arrival order and moves on after a holder throws.
 * Three tasks log when they enter and leave, each suspending on a 1 ms timer while it holds the
 * lock.
 */
#include "foundation/storage/async_mutex.h"
#include "testing/support/task_helpers.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QCoroTimer>
#include <QTimer>

#include <stdexcept>

namespace zelk::storage::detail {
namespace {

using zelk::testing::runTask;

QCoro::Task<> holdThenLog(AsyncMutex& mutex, QStringList& log, QString name, bool fail) {
  const auto guard = co_await mutex.lock();
  log.append(name + QStringLiteral(" in"));
  // Gives the others a chance to barge in while the lock is held.
  QTimer timer;
  timer.start(1);
  co_await timer;
  log.append(name + QStringLiteral(" out"));
  // The throw unwinds the coroutine and destroys guard, which hands the lock on.
  if (fail) {
    throw std::runtime_error("holder failed");
  }
}

TEST(AsyncMutexTest, HoldersRunOneAtATimeInArrivalOrderEvenWhenOneFails) {
  AsyncMutex mutex;
  QStringList log;
  auto a = holdThenLog(mutex, log, QStringLiteral("a"), false);
  auto b = holdThenLog(mutex, log, QStringLiteral("b"), true);
  auto c = holdThenLog(mutex, log, QStringLiteral("c"), false);

  // Awaited in reverse, so the logged order comes from the mutex and not from here.
  runTask(std::move(c));
  EXPECT_THROW(runTask(std::move(b)), std::runtime_error);
  runTask(std::move(a));

  EXPECT_EQ(log, (QStringList{"a in", "a out", "b in", "b out", "c in", "c out"}));
  EXPECT_FALSE(mutex.isHeld());
}

}  // namespace
}  // namespace zelk::storage::detail

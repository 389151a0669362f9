/*
 * Checks what becomes of coroutines and failures that nobody waits for, and of guards whose owner
 * has gone. Log text is the evidence: a scoped collector replaces Qt's message handler and keeps
 * the lines of one category, prefixed with their severity. Tasks that really wait need a spinning
 * event loop before the result can be read.
 */
#include "foundation/async/detach.h"
#include "foundation/async/life_guard.h"
#include "foundation/failure/ignored_failure.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoroTimer>
#include <QTimer>

#include <chrono>
#include <stdexcept>

namespace zelk::async {
namespace {

using namespace std::chrono_literals;

// Collects what is written to the ignored-failures category while it lives.
class IgnoredLines {
 public:
  IgnoredLines() {
    // The list is static because a Qt message handler is a plain function without an object, so
    // lines left by an earlier test must be dropped here.
    lines().clear();
    _previous = qInstallMessageHandler(&IgnoredLines::handle);
    QLoggingCategory::setFilterRules(QStringLiteral("zelk.ignored.info=true"));
  }
  ~IgnoredLines() {
    qInstallMessageHandler(_previous);
    QLoggingCategory::setFilterRules(QString());
  }
  static QStringList& lines() {
    static QStringList all;
    return all;
  }

 private:
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (QLatin1String(context.category) == QLatin1String("zelk.ignored")) {
      // Every type other than a warning is labelled "info", so the prefix tells just these two
      // apart.
      lines().append(QStringLiteral("%1 %2").arg(type == QtWarningMsg ? "warning" : "info", text));
    }
  }
  QtMessageHandler _previous = nullptr;
};

// Blocks the test but keeps timers and queued calls running. The 100 ms used below leaves ample
// room for the 20 ms sleeps.
void spinFor(std::chrono::milliseconds length) {
  QEventLoop loop;
  QTimer::singleShot(length, &loop, &QEventLoop::quit);
  loop.exec();
}

// The flag belongs to the test's stack frame, so the test must spin until the coroutine has passed
// its sleep before returning.
QCoro::Task<int> failsAfterAWait(bool* reached) {
  co_await QCoro::sleepFor(20ms);
  *reached = true;
  throw std::runtime_error("tunnel gone");
}

QCoro::Task<> finishesAfterAWait(bool* finished) {
  co_await QCoro::sleepFor(20ms);
  *finished = true;
}

TEST(Detach, ATaskRunsToItsEndWithNobodyHoldingIt) {
  IgnoredLines log;
  bool finished = false;
  detach(finishesAfterAWait(&finished), QStringLiteral("the sweep"));
  // detach() returns at the task's first suspension, so the flag is still unset.
  EXPECT_FALSE(finished);
  spinFor(100ms);
  EXPECT_TRUE(finished);
  EXPECT_TRUE(IgnoredLines::lines().isEmpty()) << IgnoredLines::lines().join('\n').toStdString();
}

TEST(Detach, AFailureThatEscapesIsLoggedWithItsContext) {
  IgnoredLines log;
  bool reached = false;
  detach(failsAfterAWait(&reached), QStringLiteral("the statistics tick"));
  spinFor(100ms);
  ASSERT_TRUE(reached);
  ASSERT_EQ(IgnoredLines::lines().size(), 1);
  EXPECT_EQ(IgnoredLines::lines()[0],
            QStringLiteral("warning the statistics tick failed and nobody awaited it: tunnel gone"));
}

TEST(Detach, AFailureBeforeTheFirstAwaitIsLoggedToo) {
  IgnoredLines log;
  detach(
      []() -> QCoro::Task<> {
        throw std::logic_error("bad start");
        // Never reached, but it makes the lambda a coroutine: the exception is then stored in the
        // task instead of being thrown at the call, before detach() could run.
        co_return;
      }(),
      QStringLiteral("start"));
  // No spinning here: the task has already failed when it is awaited, so the report is written
  // before detach() returns.
  ASSERT_EQ(IgnoredLines::lines().size(), 1);
  EXPECT_TRUE(IgnoredLines::lines()[0].endsWith(QStringLiteral("bad start")));
}

TEST(IgnoredFailure, AnIgnoredFailureLeavesAnInfoLine) {
  IgnoredLines log;
  try {
    throw std::runtime_error("pipe closed");
  } catch (...) {
    failure::ignore(QStringLiteral("stopping the tunnel before a reconnect"));
  }
  ASSERT_EQ(IgnoredLines::lines().size(), 1);
  EXPECT_EQ(IgnoredLines::lines()[0],
            QStringLiteral("info stopping the tunnel before a reconnect failed, ignored: pipe closed"));
}

struct Owner {
  Lifetime life;
};

TEST(LifeGuard, FailsOnceItsOwnerIsGoneOrEndedAndACopyLivesOnItsOwn) {
  EXPECT_FALSE(LifeGuard());
  auto owner = std::make_unique<Owner>();
  const auto guard = owner->life.guard();
  EXPECT_TRUE(guard);

  // Lifetime's copy constructor makes a new token instead of sharing the old one, which is why
  // resetting the owner leaves this guard alive.
  Owner copy = *owner;
  const auto copyGuard = copy.life.guard();
  owner.reset();
  EXPECT_FALSE(guard);
  EXPECT_TRUE(copyGuard) << "a copy has a life of its own";

  copy.life.end();
  EXPECT_FALSE(copyGuard);
  // After end() the token is null, and a weak pointer made from it counts as expired at once.
  EXPECT_FALSE(copy.life.guard()) << "an ended life gives no live guard";
}

}  // namespace
}  // namespace zelk::async

/*
 * Checks the aggregator's order, its stop on failure and its guard, using modules that write to a
 * log owned by the test. A module logs "+" on entry and "-" after a timer wait, so overlapping
 * registrations would show up as interleaved entries.
 */
#include "app/core/di/di_aggregator.h"

#include "testing/support/task_helpers.h"

#include <QTimer>
#include <QCoroTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelk::app {
namespace {

using namespace std::chrono_literals;

// Records begin and end of its registration, with a real wait between them.
class RecordingModule : public DiModule {
 public:
  RecordingModule(std::string name, int priority, std::vector<std::string>& log, bool fail = false)
      : _name(std::move(name)), _priority(priority), _log(log), _fail(fail) {}
  int priority() const override { return _priority; }
  const char* name() const override { return _name.c_str(); }
  QCoro::Task<> registerIn(di::ServiceLocator&) override {
    _log.push_back(_name + "+");
    // The wait suspends the coroutine and hands control to the event loop, so an aggregator that
    // did not await would start the next module before this one's "-".
    QTimer timer;
    timer.start(2ms);
    co_await timer;
    // Failing after the wait leaves a "+" without its "-" in the log.
    if (_fail) {
      throw std::runtime_error(_name + " failed");
    }
    _log.push_back(_name + "-");
  }

 private:
  std::string _name;
  int _priority;
  std::vector<std::string>& _log;
  bool _fail;
};

TEST(DiAggregatorTest, RunsModulesOneAfterAnotherByStablePriority) {
  std::vector<std::string> log;
  DiAggregator aggregator({
      std::make_shared<RecordingModule>("core", 0, log),
      std::make_shared<RecordingModule>("vpn", 10, log),
      std::make_shared<RecordingModule>("payment", 100, log),
      std::make_shared<RecordingModule>("referral", 100, log),
      std::make_shared<RecordingModule>("multihop", 5, log),
  });
  di::ServiceLocator container;
  zelk::testing::runTask(aggregator.registerAll(container));
  // Sorted priorities are 0, 5, 10, 100, 100: multihop moves from last to second, and payment
  // stays ahead of referral because they tie.
  EXPECT_EQ(log, (std::vector<std::string>{"core+", "core-", "multihop+", "multihop-", "vpn+", "vpn-", "payment+",
                                           "payment-", "referral+", "referral-"}));
}

TEST(DiAggregatorTest, FailingModuleStopsTheLaterOnes) {
  std::vector<std::string> log;
  DiAggregator aggregator({
      std::make_shared<RecordingModule>("core", 0, log),
      std::make_shared<RecordingModule>("vpn", 10, log, /*fail=*/true),
      std::make_shared<RecordingModule>("auth", 20, log),
  });
  di::ServiceLocator container;
  EXPECT_THROW(zelk::testing::runTask(aggregator.registerAll(container)), std::runtime_error);
  EXPECT_EQ(log, (std::vector<std::string>{"core+", "core-", "vpn+"}));
}

TEST(DiAggregatorTest, AddingAModuleWhileRegisteringIsRejected) {
  std::vector<std::string> log;
  DiAggregator aggregator({std::make_shared<RecordingModule>("core", 0, log)});
  di::ServiceLocator container;
  // The task starts running when it is created and is now suspended in core's timer, so the guard
  // flag is already up.
  auto task = aggregator.registerAll(container);
  EXPECT_THROW(aggregator.add(std::make_shared<RecordingModule>("late", 1, log)), ConcurrentModificationError);
  zelk::testing::runTask(std::move(task));
  // The finished run lowered the flag. The rejected module was never stored, so core and this one
  // make two.
  aggregator.add(std::make_shared<RecordingModule>("late", 1, log));
  EXPECT_EQ(aggregator.modules().size(), 2u);
}

}  // namespace
}  // namespace zelk::app

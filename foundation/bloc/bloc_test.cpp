/*
 * Runs small state holders against gates opened by hand and checks what they publish, log and
 * report. A test adds events to a holder; its handlers write into a Probe and may suspend on one
 * of the gates, so the test decides when they go on. Published states reach the test through
 * listen(), and errors reach the recording observer that the fixture installs before a test and
 * takes out afterwards. The probe belongs to the fixture while the holder lives in the test body,
 * so a handler can still resume and log after its holder is gone.
 */
#include "foundation/bloc/bloc.h"
#include "foundation/bloc/bloc_observer.h"

#include <QSignalSpy>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <coroutine>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelk::bloc {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// An awaitable the test opens by hand; waiters resume in the order they came.
class Gate {
 public:
  Gate() = default;
  // An awaiter keeps a pointer to its gate, and a copied gate would resume the same handles a
  // second time.
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  // Lets handlers that still wait run to their end, which frees their coroutine frames.
  ~Gate() { open(); }

  void open() {
    // Set before anyone resumes, so a handler that waits again passes straight through instead of
    // joining the list.
    _open = true;
    // Emptied before the loop, so a second open(), such as the one in the destructor, finds no
    // handle to resume twice.
    auto waiters = std::exchange(_waiters, {});
    for (auto waiter : waiters) {
      waiter.resume();
    }
  }

  auto wait() {
    struct Awaiter {
      Gate* gate;
      [[nodiscard]] bool await_ready() const noexcept { return gate->_open; }
      void await_suspend(std::coroutine_handle<> handle) { gate->_waiters.push_back(handle); }
      void await_resume() const noexcept {}
    };
    return Awaiter{this};
  }

 private:
  bool _open = false;
  std::vector<std::coroutine_handle<>> _waiters;
};

// What the handlers see and record; owned by the test so it outlives the holder.
struct Probe {
  // Declared before the gates and so destroyed after them: a handler resumed by a gate's
  // destructor can still write here.
  std::vector<std::string> log;
  Gate work;
  Gate other;
  std::vector<QString> hookErrors;
};

struct Work {
  int id = 0;
};
struct Other {};
struct Fail {
  // When true, the handler throws only once the work gate is open.
  bool afterAwait = false;
  // When false, the handler throws an int, which has no what() to report.
  bool standard = true;
};
struct Set {
  int value = 0;
};
struct Unhandled {};
using Event = std::variant<Work, Other, Fail, Set, Unhandled>;

struct Value {
  int value = 0;
  bool operator==(const Value&) const = default;
};

class TestBloc : public Bloc<Event, Value> {
 public:
  // workTransformer applies to Work alone; Other and Fail are droppable whatever a test passes.
  TestBloc(Probe& probe, Transformer workTransformer) : Bloc(QStringLiteral("TestBloc"), Value{}), _probe(&probe) {
    on<Work>([this](Work event) { return _onWork(event); }, workTransformer);
    on<Other>([this](Other event) { return _onOther(event); }, Transformer::droppable);
    on<Fail>([this](Fail event) { return _onFail(event); }, Transformer::droppable);
    // Finishes without suspending, so the new state is in place when add() returns.
    on<Set>([this](Set event) -> QCoro::Task<> {
      emit(Value{event.value});
      co_return;
    });
  }

 protected:
  // The holder's own hook, recorded apart from the observer's reports so that a test can tell
  // which of the two was called.
  void onError(std::exception_ptr error, const QString&) override {
    _probe->hookErrors.push_back(BlocObserver::describe(error));
  }

 private:
  QCoro::Task<> _onWork(Work event) {
    // Fetched before the await: _probe is a member and can't be read once the holder is destroyed,
    // while the probe itself lives on.
    Probe& probe = *_probe;
    const auto guard = this->guard();
    probe.log.push_back("work start " + std::to_string(event.id));
    co_await probe.work.wait();
    // Logged before the guard is checked, so the log shows the handler resuming even when its
    // holder is gone.
    probe.log.push_back("work end " + std::to_string(event.id));
    if (!guard) {
      co_return;
    }
    emit(Value{event.id});
  }

  QCoro::Task<> _onOther(Other) {
    Probe& probe = *_probe;
    probe.log.emplace_back("other start");
    co_await probe.other.wait();
    probe.log.emplace_back("other end");
  }

  QCoro::Task<> _onFail(Fail event) {
    if (event.afterAwait) {
      co_await _probe->work.wait();
    }
    // Nothing of the holder is read past the await, so this handler gets by without a guard.
    if (!event.standard) {
      throw 42;
    }
    throw std::runtime_error("backend unreachable");
  }

  Probe* _probe;
};

struct Report {
  QString bloc;
  QString error;
  QString trace;
};

class RecordingObserver : public BlocObserver {
 public:
  void onError(const QString& blocName, std::exception_ptr error, const QString& stackTrace) override {
    reports.push_back(Report{blocName, describe(error), stackTrace});
  }
  std::vector<Report> reports;
};

class BlocTest : public ::testing::Test {
 protected:
  void SetUp() override { BlocObserver::setGlobal(observer); }
  // Null brings the default observer back, so later tests don't report into this one's recorder.
  void TearDown() override { BlocObserver::setGlobal(nullptr); }

  std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
  Probe probe;
};

// One transformer with the log and the published values that the test's three events must leave
// behind.
struct TransformerCase {
  const char* label;
  Transformer transformer;
  std::vector<std::string> log;
  std::vector<int> published;
};

// GoogleTest finds this by its name; without it a failing case would be printed as raw bytes.
void PrintTo(const TransformerCase& c, std::ostream* out) { *out << c.label; }

class BlocTransformerTest : public BlocTest, public ::testing::WithParamInterface<TransformerCase> {};

// Work 1 suspends at the closed gate, so Work 2 arrives while it runs: droppable discards it,
// concurrent starts it too. Opening the gate resumes the waiters in order, and Work 3 then runs
// through without suspending. That publishes 1, 3 or 1, 2, 3.
TEST_P(BlocTransformerTest, TwinArrivingDuringHandlingFollowsTheTransformer) {
  const auto& c = GetParam();
  TestBloc bloc(probe, c.transformer);
  std::vector<int> published;
  auto sub = bloc.listen([&](const Value& v) { published.push_back(v.value); });

  bloc.add(Work{1});
  bloc.add(Work{2});
  probe.work.open();
  bloc.add(Work{3});  // after the first has ended: never dropped

  EXPECT_EQ(probe.log, c.log);
  EXPECT_EQ(published, c.published);
  EXPECT_TRUE(observer->reports.empty());
}

INSTANTIATE_TEST_SUITE_P(Transformers, BlocTransformerTest,
                         ::testing::Values(TransformerCase{"droppable",
                                                           Transformer::droppable,
                                                           {"work start 1", "work end 1", "work start 3", "work end 3"},
                                                           {1, 3}},
                                           TransformerCase{"concurrent",
                                                           Transformer::concurrent,
                                                           {"work start 1", "work start 2", "work end 1", "work end 2",
                                                            "work start 3", "work end 3"},
                                                           {1, 2, 3}}),
                         [](const auto& info) { return std::string(info.param.label); });

// Droppable holds back twins of the same type only: Work, Other and Set all start here although
// Work is still suspended.
TEST_F(BlocTest, DifferentEventTypesInterleaveAtTheirAwaits) {
  TestBloc bloc(probe, Transformer::droppable);
  bloc.add(Work{1});
  bloc.add(Other{});  // not held back by the running Work
  bloc.add(Set{9});   // completes while both are suspended
  EXPECT_EQ(bloc.state(), Value{9});

  probe.other.open();
  probe.work.open();
  EXPECT_THAT(probe.log, ElementsAre("work start 1", "other start", "other end", "work end 1"));
  // Work resumed last and emitted its id, which replaces the 9 from Set.
  EXPECT_EQ(bloc.state(), Value{1});
}

TEST_F(BlocTest, HandlerRunsAtOnceOnTheCallingThread) {
  TestBloc bloc(probe, Transformer::concurrent);
  bloc.add(Set{4});
  EXPECT_EQ(bloc.state(), Value{4});  // no event-loop turn needed
}

TEST_F(BlocTest, EqualStatesAreNotPublishedAgain) {
  TestBloc bloc(probe, Transformer::concurrent);
  QSignalSpy changed(&bloc, &BlocBase::stateChanged);
  std::vector<int> published;
  auto sub = bloc.listen([&](const Value& v) { published.push_back(v.value); });

  // The holder starts at 0, so the first 0 changes nothing. Repeats of 1 and 2 are dropped, but
  // the last 1 differs from the 2 before it and is published again.
  for (const int value : {0, 1, 1, 2, 2, 2, 1}) {
    bloc.add(Set{value});
  }

  EXPECT_THAT(published, ElementsAre(1, 2, 1));
  EXPECT_EQ(changed.count(), 3);
  EXPECT_EQ(bloc.state(), Value{1});
}

// The first listener adds Set{2} while 1 is still being delivered. Were 2 delivered on the spot,
// the second listener would see 2 before 1; instead 2 waits until 1 has reached both.
TEST_F(BlocTest, StateEmittedByAListenerIsDeliveredAfterTheCurrentOne) {
  TestBloc bloc(probe, Transformer::concurrent);
  std::vector<int> first;
  std::vector<int> second;
  std::vector<int> atSignal;
  auto a = bloc.listen([&](const Value& v) {
    first.push_back(v.value);
    if (v.value == 1) {
      bloc.add(Set{2});
    }
  });
  auto b = bloc.listen([&](const Value& v) { second.push_back(v.value); });
  QObject::connect(&bloc, &BlocBase::stateChanged, [&] { atSignal.push_back(bloc.state().value); });

  bloc.add(Set{1});

  EXPECT_THAT(first, ElementsAre(1, 2));
  EXPECT_THAT(second, ElementsAre(1, 2));
  EXPECT_EQ(atSignal.size(), 2U);
  EXPECT_EQ(bloc.state(), Value{2});
}

// The listener registered first closes the holder, so the second never sees the 1 and stateChanged
// isn't emitted for it.
TEST_F(BlocTest, ListenerClosingTheHolderEndsDelivery) {
  TestBloc bloc(probe, Transformer::concurrent);
  QSignalSpy changed(&bloc, &BlocBase::stateChanged);
  std::vector<int> later;
  auto a = bloc.listen([&](const Value&) { bloc.close(); });
  auto b = bloc.listen([&](const Value& v) { later.push_back(v.value); });
  bloc.add(Set{1});
  EXPECT_TRUE(later.empty());
  EXPECT_EQ(changed.count(), 0);
}

// One way for a handler to fail, with the error text that both the observer and the hook must
// receive.
struct FailCase {
  const char* label;
  Fail event;
  const char* error;
};

void PrintTo(const FailCase& c, std::ostream* out) { *out << c.label; }

class BlocFailureTest : public BlocTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(BlocFailureTest, HandlerErrorIsReportedOnceAndTheHolderGoesOn) {
  const auto& c = GetParam();
  TestBloc bloc(probe, Transformer::concurrent);

  bloc.add(c.event);
  // Releases the handler that fails after its await; the case that throws before it has already
  // been reported and nothing waits.
  probe.work.open();

  ASSERT_EQ(observer->reports.size(), 1U);
  EXPECT_EQ(observer->reports[0].bloc, "TestBloc");
  EXPECT_EQ(observer->reports[0].error, c.error);
  EXPECT_THAT(observer->reports[0].trace.toStdString(), HasSubstr("Fail"));
  EXPECT_THAT(probe.hookErrors, ElementsAre(QString::fromUtf8(c.error)));

  // A droppable type whose handler failed accepts its next event.
  bloc.add(c.event);
  // The gate is open by now, so the second failure comes within add() in all three cases.
  EXPECT_EQ(observer->reports.size(), 2U);
  bloc.add(Set{5});
  EXPECT_EQ(bloc.state(), Value{5});
}

INSTANTIATE_TEST_SUITE_P(Failures, BlocFailureTest,
                         ::testing::Values(FailCase{"before_await", Fail{false, true}, "backend unreachable"},
                                           FailCase{"after_await", Fail{true, true}, "backend unreachable"},
                                           FailCase{"not_a_std_exception", Fail{true, false}, "unknown error"}),
                         [](const auto& info) { return std::string(info.param.label); });

// The event reaches no handler, yet add() doesn't throw: the error goes to the observer, its text
// names the event type, and the holder takes the next event.
TEST_F(BlocTest, EventWithoutHandlerIsReportedAsProgrammingError) {
  TestBloc bloc(probe, Transformer::concurrent);
  bloc.add(Unhandled{});
  ASSERT_EQ(observer->reports.size(), 1U);
  EXPECT_THAT(observer->reports[0].error.toStdString(), HasSubstr("No handler registered"));
  EXPECT_THAT(observer->reports[0].error.toStdString(), HasSubstr("Unhandled"));
  bloc.add(Set{2});
  EXPECT_EQ(bloc.state(), Value{2});
}

// Closing doesn't cancel a suspended handler: Work 7 still runs to its end, but its state isn't
// published. Set 3 and Work 8 come after close() and are dropped without a report.
TEST_F(BlocTest, NothingIsPublishedOrHandledAfterClose) {
  TestBloc bloc(probe, Transformer::concurrent);
  QSignalSpy changed(&bloc, &BlocBase::stateChanged);
  int published = 0;
  auto sub = bloc.listen([&](const Value&) { ++published; });

  bloc.add(Work{7});  // suspended across close()
  bloc.close();
  EXPECT_TRUE(bloc.isClosed());
  bloc.add(Set{3});
  bloc.add(Work{8});
  probe.work.open();

  EXPECT_THAT(probe.log, ElementsAre("work start 7", "work end 7"));
  EXPECT_EQ(published, 0);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(bloc.state(), Value{0});
  EXPECT_TRUE(observer->reports.empty());
}

// Both handlers resume after the holder is freed. Work finds its guard false and returns before
// emit(). Fail throws, and the error still reaches the observer under the holder's name.
TEST_F(BlocTest, HandlerResumingAfterDestructionLeavesTheHolderAlone) {
  auto bloc = std::make_unique<TestBloc>(probe, Transformer::concurrent);
  const auto guard = bloc->guard();
  bloc->add(Work{1});
  bloc->add(Fail{true, true});
  EXPECT_TRUE(guard.isAlive());
  bloc.reset();
  EXPECT_FALSE(guard.isAlive());

  probe.work.open();  // resumes both handlers; ASan catches any touch of the freed holder

  EXPECT_THAT(probe.log, ElementsAre("work start 1", "work end 1"));
  ASSERT_EQ(observer->reports.size(), 1U);
  EXPECT_EQ(observer->reports[0].bloc, "TestBloc");
  // The hook is a virtual method of the destroyed holder, so it must not be called.
  EXPECT_TRUE(probe.hookErrors.empty());
}

TEST_F(BlocTest, HandlerClosureOutlivesTheHolder) {
  // A capturing coroutine lambda reads its captures from the handler object.
  class CaptureBloc : public Bloc<std::variant<Work>, Value> {
   public:
    explicit CaptureBloc(Probe& probe) : Bloc(QStringLiteral("CaptureBloc"), Value{}) {
      on<Work>([&probe, label = std::string("captured label")](Work) -> QCoro::Task<> {
        co_await probe.work.wait();
        // Read after the holder is gone. The coroutine frame refers to the closure rather than
        // owning it, so something other than the holder has to keep the closure alive until the
        // handler ends.
        probe.log.push_back(label);
      });
    }
  };
  auto bloc = std::make_unique<CaptureBloc>(probe);
  bloc->add(Work{});
  bloc.reset();
  probe.work.open();
  EXPECT_THAT(probe.log, ElementsAre("captured label"));
}

// Unlike close(), destroying the holder doesn't cut the delivery short: the second listener still
// gets the 6. Both subscriptions also outlive the holder and must cope with that when they are
// destroyed.
TEST_F(BlocTest, ListenerMayDestroyTheHolderWhilePublishing) {
  auto bloc = std::make_unique<TestBloc>(probe, Transformer::concurrent);
  std::vector<int> seen;
  auto first = bloc->listen([&](const Value&) { bloc.reset(); });
  auto second = bloc->listen([&](const Value& v) { seen.push_back(v.value); });
  bloc->add(Set{6});
  EXPECT_FALSE(bloc);
  EXPECT_THAT(seen, ElementsAre(6));
}

// The second on() for Work throws out of the constructor, even though it asks for another
// transformer.
TEST_F(BlocTest, RegisteringATypeTwiceIsRejected) {
  class TwiceBloc : public Bloc<std::variant<Work>, Value> {
   public:
    TwiceBloc() : Bloc(QStringLiteral("TwiceBloc"), Value{}) {
      on<Work>([](Work) -> QCoro::Task<> { co_return; });
      on<Work>([](Work) -> QCoro::Task<> { co_return; }, Transformer::droppable);
    }
  };
  EXPECT_THROW(TwiceBloc{}, BlocError);
}

// Works without the fixture, so it installs and removes its observer itself. The last call checks
// only that the default takes an error with an empty trace.
TEST(BlocObserverTest, DefaultObserverIsRestoredByNull) {
  auto recording = std::make_shared<RecordingObserver>();
  BlocObserver::setGlobal(recording);
  EXPECT_EQ(BlocObserver::global(), recording);
  BlocObserver::setGlobal(nullptr);
  const auto fallback = BlocObserver::global();
  ASSERT_TRUE(fallback);
  EXPECT_NE(fallback, recording);
  fallback->onError(QStringLiteral("AnyBloc"), std::make_exception_ptr(std::runtime_error("x")), QString());
}

}  // namespace
}  // namespace zelk::bloc

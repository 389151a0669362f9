/*
 * Checks what a suspended handler learns about its operation when it resumes. Each case adds its
 * events, which all suspend in one Pause, may destroy the holder, and then resumes everything at
 * once. The handlers log what they see, and a current one emits its generation as the state, so
 * the state shows which operation won.
 */
#include "foundation/bloc/bloc.h"

#include <gtest/gtest.h>

#include <cctype>
#include <coroutine>
#include <memory>
#include <string>
#include <vector>

namespace zelk::bloc {
namespace {

// Suspended handlers wait here until the test resumes them, all at once.
struct Pause {
  std::vector<std::coroutine_handle<>> waiters;

  auto wait() {
    struct Awaiter {
      Pause* pause;
      [[nodiscard]] bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<> handle) { pause->waiters.push_back(handle); }
      void await_resume() const noexcept {}
    };
    return Awaiter{this};
  }
  void resumeAll() {
    // The list is swapped out first, so a handler that waits again during the loop lands in the
    // new list and doesn't disturb the iteration.
    for (auto waiter : std::exchange(waiters, {})) {
      waiter.resume();
    }
  }
};

// What each handler saw of its operation after its await: "<name> current|superseded|gone".
struct Seen {
  std::vector<std::string> log;
  Pause pause;
};

struct Start {
  std::string name;
};
// Works on under the operation already begun.
struct Join {
  std::string name;
};
using Event = std::variant<Start, Join>;

class OperationBloc : public Bloc<Event, int> {
 public:
  explicit OperationBloc(Seen& seen) : Bloc(QStringLiteral("OperationBloc"), 0), _seen(&seen) {
    // begin() runs while the event is being added, before the handler can suspend, so operations
    // are numbered in the order of the events.
    on<Start>([this](Start e) { return _run(begin(), e.name); });
    on<Join>([this](Join e) { return _run(ongoing(), e.name); });
  }

 private:
  // Both parameters are taken by value and so live in the coroutine frame across the await.
  QCoro::Task<> _run(Operation op, std::string name) {
    Seen& seen = *_seen;
    co_await seen.pause.wait();
    seen.log.push_back(name + (op.current() ? " current" : op.alive() ? " superseded" : " gone"));
    if (op.current()) {
      emit(static_cast<int>(op.generation()));
    }
  }

  Seen* _seen;
};

struct OperationCase {
  const char* label;
  std::vector<Event> events;
  bool destroyBeforeResuming = false;
  std::vector<std::string> log;
  // The holder's generation after all events: one for each Start, none for a Join.
  std::uint64_t generation = 0;
};

void PrintTo(const OperationCase& c, std::ostream* out) { *out << c.label; }

class OperationTest : public ::testing::TestWithParam<OperationCase> {};

// With Start a, Join j, Start b, the first two hold generation 1 and b raises it to 2. On
// resuming, a and j are superseded, while b is current and emits 2.
TEST_P(OperationTest, OnlyTheLatestOperationIsCurrent) {
  const auto& c = GetParam();
  Seen seen;
  auto bloc = std::make_unique<OperationBloc>(seen);
  for (const auto& event : c.events) {
    bloc->add(event);
  }
  // Read before the holder may be destroyed.
  std::uint64_t generation = bloc->operationGeneration();
  if (c.destroyBeforeResuming) {
    bloc.reset();
  }
  seen.pause.resumeAll();
  EXPECT_EQ(seen.log, c.log);
  EXPECT_EQ(generation, c.generation);
  if (bloc) {
    EXPECT_EQ(bloc->state(), static_cast<int>(c.generation));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OperationTest,
    ::testing::Values(OperationCase{"alone", {Start{"a"}}, false, {"a current"}, 1},
                      OperationCase{"superseded", {Start{"a"}, Start{"b"}}, false, {"a superseded", "b current"}, 2},
                      OperationCase{"joined", {Start{"a"}, Join{"j"}}, false, {"a current", "j current"}, 1},
                      OperationCase{"joiner superseded",
                                    {Start{"a"}, Join{"j"}, Start{"b"}},
                                    false,
                                    {"a superseded", "j superseded", "b current"},
                                    2},
                      OperationCase{"before any", {Join{"j"}}, false, {"j current"}, 0},
                      OperationCase{"holder gone", {Start{"a"}, Join{"j"}}, true, {"a gone", "j gone"}, 1}),
    [](const auto& info) {
      std::string name = info.param.label;
      for (auto& ch : name) {
        // GoogleTest allows only letters, digits and underscores in names, so "holder gone"
        // becomes "holder_gone".
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      }
      return name;
    });

TEST(OperationTest, ADefaultTokenIsNeitherAliveNorCurrent) {
  const Operation op;
  EXPECT_FALSE(op.alive());
  EXPECT_FALSE(op.current());
}

}  // namespace
}  // namespace zelk::bloc

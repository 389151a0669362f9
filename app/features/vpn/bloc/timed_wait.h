#pragma once

#include <QCoroTask>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

#include "foundation/time/clock.h"

namespace zelk::vpn {

// The wait for a task ran out; the task itself goes on in the background.
class WaitTimedOut : public std::runtime_error {
 public:
  WaitTimedOut() : std::runtime_error("TimeoutException: the operation did not complete in time") {}
};

namespace detail {
struct RaceState {
  bool done = false;
  std::exception_ptr error;
};

inline QCoro::Task<> runInto(QCoro::Task<> task, std::shared_ptr<RaceState> state) {
  try {
    co_await std::move(task);
  } catch (...) {
    state->error = std::current_exception();
  }
  state->done = true;
}
}  // namespace detail

// Awaits the task at most `limit` (to within one poll step); throws WaitTimedOut after it,
// and the task's own error when it fails first.
inline QCoro::Task<> awaitWithin(QCoro::Task<> task, time::Duration limit, time::Clock& clock) {
  constexpr time::Duration kStep{20};
  auto state = std::make_shared<detail::RaceState>();
  auto runner = detail::runInto(std::move(task), state);
  const auto deadline = clock.elapsed() + limit;
  while (!state->done) {
    if (clock.elapsed() >= deadline) {
      throw WaitTimedOut();
    }
    co_await clock.sleep(std::min(kStep, std::chrono::duration_cast<time::Duration>(deadline - clock.elapsed())));
  }
  if (state->error) {
    std::rethrow_exception(state->error);
  }
}

}  // namespace zelk::vpn

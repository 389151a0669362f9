#pragma once

#include "foundation/time/clock.h"

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace zelk::vpn {

// The wait for a task ran out; the task itself goes on in the background.
class WaitTimedOut : public std::runtime_error {
 public:
  WaitTimedOut() : std::runtime_error("TimeoutException: the operation did not complete in time") {}
};

namespace detail {
struct RaceState {
  std::coroutine_handle<> waiter;
  bool done = false;
  bool timedOut = false;
  std::exception_ptr error;
  time::TimerHandle timer;

  void finish() {
    done = true;
    timer.cancel();
    if (auto h = std::exchange(waiter, {})) {
      h.resume();
    }
  }
};

// Points only at the shared state: QCoro may copy an awaiter.
struct RaceAwaiter {
  std::shared_ptr<RaceState> state;
  [[nodiscard]] bool await_ready() const noexcept { return state->done; }
  void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
  void await_resume() const noexcept {}
};

inline QCoro::Task<> runInto(QCoro::Task<> task, std::shared_ptr<RaceState> state) {
  try {
    co_await std::move(task);
  } catch (...) {
    if (!state->done) {
      state->error = std::current_exception();
    }
  }
  if (!state->done) {
    state->finish();
  }
}
}  // namespace detail

// Awaits the task at most `limit`; throws WaitTimedOut after it, and the task's own error
// when it fails first.
inline QCoro::Task<> awaitWithin(QCoro::Task<> task, time::Duration limit, time::Clock& clock) {
  auto state = std::make_shared<detail::RaceState>();
  state->timer = clock.singleShot(limit, [weak = std::weak_ptr<detail::RaceState>(state)] {
    if (auto s = weak.lock(); s && !s->done) {
      s->timedOut = true;
      s->finish();
    }
  });
  auto runner = detail::runInto(std::move(task), state);
  co_await detail::RaceAwaiter{state};
  if (state->timedOut) {
    throw WaitTimedOut();
  }
  if (state->error) {
    std::rethrow_exception(state->error);
  }
}

}  // namespace zelk::vpn

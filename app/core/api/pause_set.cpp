#include "app/core/api/pause_set.h"

#include <algorithm>
#include <coroutine>

namespace zelk::api {

// Shared by the sleeping coroutine and the set, so either may end it: the timer, or the set
// going away (cancelled).
struct PauseSet::Pause {
  std::coroutine_handle<> waiting;
  time::TimerHandle timer;
  bool cancelled = false;

  void wake() {
    if (auto handle = std::exchange(waiting, {})) {
      handle.resume();
    }
  }

  // Holds only a weak reference: the pause itself lives in the waiting frame.
  struct Awaiter {
    time::Clock* clock;
    time::Duration delay;
    std::weak_ptr<Pause> pause;

    [[nodiscard]] bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
      auto held = pause.lock();
      held->waiting = handle;
      held->timer = clock->singleShot(delay, [weak = pause] {
        if (auto pause = weak.lock()) {
          pause->wake();
        }
      });
    }
    void await_resume() const noexcept {}
  };
};

PauseSet::~PauseSet() {
  const auto pauses = std::exchange(_pauses, {});
  for (const auto& pause : pauses) {
    pause->cancelled = true;
    pause->timer.cancel();
    pause->wake();
  }
}

QCoro::Task<bool> PauseSet::pause(time::Clock& clock, time::Duration delay) {
  auto pause = std::make_shared<Pause>();
  _pauses.push_back(pause);
  // A named awaiter: a temporary one in the co_await would be destroyed twice by GCC 12.
  Pause::Awaiter awaiter{&clock, delay, pause};
  co_await awaiter;
  if (pause->cancelled) {
    co_return false;
  }
  std::erase(_pauses, pause);
  co_return true;
}

}  // namespace zelk::api

#pragma once

#include "foundation/time/clock.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>

#include <coroutine>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace zelk::async {

// One run of work that a newer run, a stop or its owner's end makes stale, such as a connect
// from the state holder down through the tunnel service to the tunnel programs' client. Who
// starts the run makes the token and hands it down; a layer that can end the run by itself
// (a service's disconnect, a client's stop) works on a child and cancels only that. A step
// of any layer asks one question after every wait:
//
//   co_await run.sleep(3s, clock);
//   if (run.isCancelled()) co_return;
//
// Copies share one state; the id, a child's the same as its parent's, names the run in what
// it reports. Single-threaded (the UI thread).
class CancelToken {
 public:
  explicit CancelToken(std::uint64_t id = 0) : _state(std::make_shared<State>()) { _state->id = id; }

  [[nodiscard]] std::uint64_t id() const { return _state->id; }
  [[nodiscard]] bool isCancelled() const { return _state->cancelled; }

  // With every child. Their sleeps end from the event loop, never inside this call.
  void cancel() const {
    if (std::exchange(_state->cancelled, true)) {
      return;
    }
    for (const auto& child : std::exchange(_state->children, {})) {
      if (const auto locked = child.lock()) {
        CancelToken(locked).cancel();
      }
    }
    for (const auto& sleeper : std::exchange(_state->sleepers, {})) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [sleeper] {
            if (const auto locked = sleeper.lock()) {
              locked->wake();
            }
          },
          Qt::QueuedConnection);
    }
  }

  // A token of the same run, cancelled with this one or by itself.
  [[nodiscard]] CancelToken child() const {
    CancelToken made(_state->id);
    made._state->cancelled = _state->cancelled;
    std::erase_if(_state->children, [](const auto& child) { return child.expired(); });
    _state->children.push_back(made._state);
    return made;
  }

  // Waits `delay` on `clock`, less when the token is cancelled meanwhile.
  [[nodiscard]] QCoro::Task<> sleep(time::Duration delay, time::Clock& clock) const {
    // Named: GCC destroys a temporary awaiter with owning members twice.
    Sleep sleep{_state, clock, delay, std::make_shared<Sleeper>()};
    co_await sleep;
  }

 private:
  // One suspended sleep, woken by its timer or by the cancel, whichever comes first.
  struct Sleeper {
    std::coroutine_handle<> waiting;
    time::TimerHandle timer;
    bool woken = false;

    void wake() {
      if (!std::exchange(woken, true)) {
        timer.cancel();
        waiting.resume();
      }
    }
  };

  struct State {
    std::uint64_t id = 0;
    bool cancelled = false;
    std::vector<std::weak_ptr<State>> children;
    std::vector<std::weak_ptr<Sleeper>> sleepers;
  };

  struct Sleep {
    std::shared_ptr<State> state;
    time::Clock& clock;
    time::Duration delay;
    // Held by the sleeping frame alone: the timer and the cancel reach it while it sleeps.
    std::shared_ptr<Sleeper> sleeper;

    [[nodiscard]] bool await_ready() const noexcept { return state->cancelled; }
    void await_suspend(std::coroutine_handle<> waiting) {
      sleeper->waiting = waiting;
      std::erase_if(state->sleepers, [](const auto& entry) { return entry.expired(); });
      state->sleepers.push_back(sleeper);
      sleeper->timer = clock.singleShot(delay, [weak = std::weak_ptr<Sleeper>(sleeper)] {
        if (const auto locked = weak.lock()) {
          locked->wake();
        }
      });
    }
    void await_resume() const noexcept {}
  };

  explicit CancelToken(std::shared_ptr<State> state) : _state(std::move(state)) {}

  std::shared_ptr<State> _state;
};

}  // namespace zelk::async

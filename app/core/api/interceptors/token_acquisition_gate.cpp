/*
 * Lets coroutines wait, up to a time limit, for work that start announces and complete ends. Each
 * round has its own shared State holding its waiters, and wait returns at once when no round is
 * pending. Completion and deadline look the same to the caller, which gets no result telling them
 * apart.
 */
#include "app/core/api/interceptors/token_acquisition_gate.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <vector>

namespace zelk::api {

namespace {

// One waiter: resumed once, by whichever comes first of completion and its deadline.
struct Waiter {
  std::coroutine_handle<> handle;
  bool resumed = false;
  time::TimerHandle deadline;

  void resumeLater(const std::shared_ptr<Waiter>& self) {
    // A waiter that timed out stays in the list until complete runs, so it can be reached twice;
    // resuming its handle again would be undefined behaviour.
    if (resumed) {
      return;
    }
    resumed = true;
    deadline.cancel();
    // Resumed from the event loop, never from inside the completer's call.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [self] { self->handle.resume(); }, Qt::QueuedConnection);
  }
};

}  // namespace

struct TokenAcquisitionGate::State {
  bool completed = false;
  std::vector<std::shared_ptr<Waiter>> waiters;
};

namespace {

struct GateAwaiter {
  std::shared_ptr<TokenAcquisitionGate::State> state;
  time::Duration limit;
  time::Clock& clock;

  bool await_ready() const noexcept { return state->completed; }
  void await_suspend(std::coroutine_handle<> handle) {
    auto waiter = std::make_shared<Waiter>();
    waiter->handle = handle;
    // The deadline callback holds only a weak reference, so it does not itself keep the waiter
    // alive.
    std::weak_ptr<Waiter> weak = waiter;
    waiter->deadline = clock.singleShot(limit, [weak] {
      if (auto self = weak.lock()) {
        self->resumeLater(self);
      }
    });
    state->waiters.push_back(std::move(waiter));
  }
  void await_resume() const noexcept {}
};

}  // namespace

TokenAcquisitionGate& TokenAcquisitionGate::instance() {
  static TokenAcquisitionGate gate;
  return gate;
}

bool TokenAcquisitionGate::isPending() const { return _current && !_current->completed; }

void TokenAcquisitionGate::start() {
  if (isPending()) {
    return;
  }
  // A new State leaves the previous round's completed flag untouched for awaiters still holding
  // it.
  _current = std::make_shared<State>();
}

void TokenAcquisitionGate::complete() {
  if (!isPending()) {
    return;
  }
  _current->completed = true;
  auto waiters = std::move(_current->waiters);
  for (const auto& waiter : waiters) {
    waiter->resumeLater(waiter);
  }
}

QCoro::Task<> TokenAcquisitionGate::wait(time::Duration limit, time::Clock& clock) {
  if (!isPending()) {
    co_return;
  }
  // A named awaiter: GCC 12 destroys a temporary one twice.
  GateAwaiter awaiter{_current, limit, clock};
  co_await awaiter;
}

}  // namespace zelk::api

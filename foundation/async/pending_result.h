#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zelk::async {

// A one-shot result that several coroutines can await. Waiters are resumed from the event
// loop, never inside complete(), so the completing coroutine finishes its step first.
template <class T>
class PendingResult : public std::enable_shared_from_this<PendingResult<T>> {
 public:
  // Only the first call counts.
  void complete(T value) {
    if (_value) {
      return;
    }
    _value = std::move(value);
    for (auto waiter : std::exchange(_waiters, {})) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
  }

  [[nodiscard]] bool isCompleted() const { return _value.has_value(); }

  struct Awaiter {
    std::shared_ptr<PendingResult> self;
    [[nodiscard]] bool await_ready() const noexcept { return self->_value.has_value(); }
    void await_suspend(std::coroutine_handle<> waiter) { self->_waiters.push_back(waiter); }
    [[nodiscard]] T await_resume() const { return *self->_value; }
  };

  // Keeps the result alive while waiting.
  [[nodiscard]] Awaiter wait() { return Awaiter{this->shared_from_this()}; }

 private:
  std::optional<T> _value;
  std::vector<std::coroutine_handle<>> _waiters;
};

}  // namespace zelk::async

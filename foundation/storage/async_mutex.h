#pragma once

#include <coroutine>
#include <deque>
#include <utility>

namespace zelk::storage::detail {

// A lock for coroutines on one thread: `auto guard = co_await mutex.lock();` waits, in
// arrival order, until the holders before it have released. The next holder is resumed from
// the event loop, not inside the releasing coroutine.
class AsyncMutex {
 public:
  class Guard {
   public:
    explicit Guard(AsyncMutex* mutex) : _mutex(mutex) {}
    Guard(Guard&& other) noexcept : _mutex(std::exchange(other._mutex, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (_mutex != nullptr) {
        _mutex->_release();
      }
    }

   private:
    AsyncMutex* _mutex;
  };

  class Awaiter {
   public:
    explicit Awaiter(AsyncMutex& mutex) : _mutex(mutex) {}
    [[nodiscard]] bool await_ready() noexcept {
      if (_mutex._held) {
        return false;
      }
      _mutex._held = true;
      return true;
    }
    void await_suspend(std::coroutine_handle<> waiter) { _mutex._waiters.push_back(waiter); }
    [[nodiscard]] Guard await_resume() noexcept { return Guard(&_mutex); }

   private:
    AsyncMutex& _mutex;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  [[nodiscard]] Awaiter lock() { return Awaiter(*this); }
  [[nodiscard]] bool isHeld() const { return _held; }

 private:
  void _release();

  bool _held = false;
  std::deque<std::coroutine_handle<>> _waiters;
};

}  // namespace zelk::storage::detail

#pragma once

#include <QCoroTask>
#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

namespace zelk::time {

using Duration = std::chrono::milliseconds;

namespace detail {
// Shared between a handle and the clock that runs the timer, so either may go first.
class TimerControl {
 public:
  virtual ~TimerControl() = default;
  [[nodiscard]] bool isActive() const { return _active; }
  void cancel() {
    if (_active) {
      _active = false;
      onCancel();
    }
  }
  // Called by the clock when a single-shot has fired or the clock goes away.
  void markDone() { _active = false; }

 protected:
  virtual void onCancel() {}

 private:
  bool _active = true;
};
}  // namespace detail

// Owns one scheduled timer. Dropping the handle cancels the timer, so keep it as long
// as the timer should run. Use it on the thread that created the timer.
class TimerHandle {
 public:
  TimerHandle() = default;
  explicit TimerHandle(std::shared_ptr<detail::TimerControl> control) : _control(std::move(control)) {}
  TimerHandle(const TimerHandle&) = delete;
  TimerHandle& operator=(const TimerHandle&) = delete;
  TimerHandle(TimerHandle&& other) noexcept : _control(std::move(other._control)) {}
  TimerHandle& operator=(TimerHandle&& other) noexcept {
    if (this != &other) {
      cancel();
      _control = std::move(other._control);
    }
    return *this;
  }
  ~TimerHandle() { cancel(); }

  // Safe to call at any time, also from the timer's own callback or after the clock is gone.
  void cancel() {
    if (auto control = std::move(_control)) {
      control->cancel();
    }
  }

  // False once a single-shot has fired, or the timer was cancelled.
  [[nodiscard]] bool isActive() const { return _control && _control->isActive(); }

 private:
  std::shared_ptr<detail::TimerControl> _control;
};

// Time source and timers. Timed code takes a Clock& (default Clock::global()) so tests
// can drive it with a VirtualClock.
class Clock {
 public:
  virtual ~Clock() = default;

  // Monotonic time; only differences are meaningful.
  [[nodiscard]] virtual Duration elapsed() const = 0;
  // Wall-clock time, local.
  [[nodiscard]] virtual QDateTime now() const = 0;

  // Callbacks run on the thread that created the timer. A callback may start or cancel
  // other timers, itself included.
  [[nodiscard]] virtual TimerHandle singleShot(Duration delay, std::function<void()> callback) = 0;
  [[nodiscard]] virtual TimerHandle periodic(Duration interval, std::function<void()> callback) = 0;

  // Completes after the delay. The clock must outlive the sleep.
  QCoro::Task<> sleep(Duration delay);

  // The process-wide clock: a SystemClock unless replaced.
  [[nodiscard]] static Clock& global();
  // Replaces the process-wide clock; nullptr restores the system clock.
  static void setGlobal(Clock* clock);

 private:
  friend class ScopedGlobalClock;
  static Clock* _installed();
};

// Installs a clock as the global one for its lifetime, then restores the previous one.
class ScopedGlobalClock {
 public:
  explicit ScopedGlobalClock(Clock& clock) : _previous(Clock::_installed()) { Clock::setGlobal(&clock); }
  ~ScopedGlobalClock() { Clock::setGlobal(_previous); }
  ScopedGlobalClock(const ScopedGlobalClock&) = delete;
  ScopedGlobalClock& operator=(const ScopedGlobalClock&) = delete;

 private:
  Clock* _previous;
};

}  // namespace zelk::time

// The implementations, so one include serves callers and tests alike.
#include "foundation/time/system_clock.h"
#include "foundation/time/virtual_clock.h"

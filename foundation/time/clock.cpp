#include "foundation/time/clock.h"

#include "foundation/time/system_clock.h"

#include <atomic>
#include <coroutine>

namespace zelk::time {

namespace {

std::atomic<Clock*> g_installed{nullptr};

SystemClock& systemClock() {
  static SystemClock clock;
  return clock;
}

// Resumes the sleeping coroutine from a single-shot; the handle lives in the frame,
// so a finished sleep leaves no timer behind.
struct SleepAwaiter {
  Clock& clock;
  Duration delay;
  TimerHandle handle;

  [[nodiscard]] bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting) {
    handle = clock.singleShot(delay, [waiting] { waiting.resume(); });
  }
  void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<> Clock::sleep(Duration delay) { co_await SleepAwaiter{*this, delay, {}}; }

Clock& Clock::global() {
  Clock* installed = g_installed.load(std::memory_order_acquire);
  return installed ? *installed : systemClock();
}

void Clock::setGlobal(Clock* clock) { g_installed.store(clock, std::memory_order_release); }

Clock* Clock::_installed() { return g_installed.load(std::memory_order_acquire); }

}  // namespace zelk::time

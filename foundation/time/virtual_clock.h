#pragma once

#include "foundation/time/clock.h"

#include <cstdint>
#include <map>
#include <utility>

namespace zelk::time {

// Test clock: time stands still until advance(). Timers fire in due order with the
// clock set to each one's due time; posted Qt events run between firings so queued
// work and resumed coroutines catch up.
class VirtualClock final : public Clock {
 public:
  VirtualClock();
  ~VirtualClock() override;
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  [[nodiscard]] Duration elapsed() const override { return _elapsed; }
  [[nodiscard]] QDateTime now() const override;
  [[nodiscard]] TimerHandle singleShot(Duration delay, std::function<void()> callback) override;
  [[nodiscard]] TimerHandle periodic(Duration interval, std::function<void()> callback) override;

  // Moves time forward by `by`, firing every timer that falls due on the way.
  void advance(Duration by);
  // Sets the wall clock; it moves on with advance().
  void setNow(const QDateTime& now);
  // Timers still waiting to fire (cancelled ones excluded).
  [[nodiscard]] int pendingTimerCount() const;

 private:
  struct Entry {
    std::shared_ptr<detail::TimerControl> control;
    std::shared_ptr<std::function<void()>> callback;
    Duration interval;
    bool repeating;
    // Fixed per timer: timers due together fire in the order they were created.
    std::uint64_t id;
  };
  using Key = std::pair<Duration, std::uint64_t>;

  TimerHandle _schedule(Duration delay, Duration interval, bool repeating, std::function<void()> callback);
  static void _runPostedEvents();

  Duration _elapsed{0};
  QDateTime _wallAtZero;
  std::uint64_t _sequence = 0;
  std::map<Key, Entry> _timers;
};

}  // namespace zelk::time

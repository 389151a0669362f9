#pragma once

#include "foundation/time/clock.h"

namespace zelk::time {

// Real time: timers are precise QTimers on the calling thread's event loop.
class SystemClock final : public Clock {
 public:
  [[nodiscard]] Duration elapsed() const override;
  [[nodiscard]] QDateTime now() const override;
  [[nodiscard]] TimerHandle singleShot(Duration delay, std::function<void()> callback) override;
  [[nodiscard]] TimerHandle periodic(Duration interval, std::function<void()> callback) override;

 private:
  [[nodiscard]] static TimerHandle _start(Duration interval, bool repeating, std::function<void()> callback);
};

}  // namespace zelk::time

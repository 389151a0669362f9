#include "foundation/time/system_clock.h"

#include <QTimer>

#include <chrono>

namespace zelk::time {

namespace {

// Owns the QTimer; the timer's slot only borrows this control, since the control
// always outlives the timer it owns.
class QtTimerControl final : public detail::TimerControl {
 public:
  std::unique_ptr<QTimer> timer;

 protected:
  void onCancel() override {
    if (timer) {
      timer->stop();
    }
  }
};

}  // namespace

Duration SystemClock::elapsed() const {
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

QDateTime SystemClock::now() const { return QDateTime::currentDateTime(); }

TimerHandle SystemClock::singleShot(Duration delay, std::function<void()> callback) {
  return _start(delay, false, std::move(callback));
}

TimerHandle SystemClock::periodic(Duration interval, std::function<void()> callback) {
  return _start(interval, true, std::move(callback));
}

TimerHandle SystemClock::_start(Duration interval, bool repeating, std::function<void()> callback) {
  auto control = std::make_shared<QtTimerControl>();
  control->timer = std::make_unique<QTimer>();
  QTimer& timer = *control->timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setSingleShot(!repeating);
  timer.setInterval(std::max(interval, Duration{0}));
  auto shared = std::make_shared<std::function<void()>>(std::move(callback));
  QObject::connect(&timer, &QTimer::timeout, &timer, [raw = control.get(), repeating, shared] {
    if (!raw->isActive()) {
      return;
    }
    if (!repeating) {
      raw->markDone();
    }
    // The callback may drop its own handle, which deletes this timer and its slot.
    const auto keep = shared;
    (*keep)();
  });
  timer.start();
  return TimerHandle(std::move(control));
}

}  // namespace zelk::time

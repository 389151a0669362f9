/*
 * Simulates time with a map of timers sorted by due time and then by creation number. advance()
 * takes the first live entry again and again, sets the clock to its due time and calls it, until
 * the next one lies beyond the target. An entry shares its control with the handle given out, so a
 * cancelled timer is merely inactive and stays in the map until it reaches the front.
 */
#include "foundation/time/virtual_clock.h"

#include <QCoreApplication>

#include <algorithm>

namespace zelk::time {

namespace {
// Queued work can post more work; a few passes let short chains settle.
constexpr int kPostedEventPasses = 4;
// A zero interval would never let virtual time move on.
constexpr Duration kMinimumInterval{1};
}  // namespace

VirtualClock::VirtualClock() : _wallAtZero(QDateTime::currentDateTime()) {}

VirtualClock::~VirtualClock() {
  // A handle may outlive the clock; marking its control done makes it report inactive from here
  // on.
  for (auto& [key, entry] : _timers) {
    entry.control->markDone();
  }
}

QDateTime VirtualClock::now() const { return _wallAtZero.addMSecs(_elapsed.count()); }

// Stores what the wall clock would have read at elapsed zero: setting 12:00:00 at 5 s elapsed
// stores 11:59:55, and now() adds the 5 s back.
void VirtualClock::setNow(const QDateTime& now) { _wallAtZero = now.addMSecs(-_elapsed.count()); }

TimerHandle VirtualClock::singleShot(Duration delay, std::function<void()> callback) {
  return _schedule(delay, Duration{0}, false, std::move(callback));
}

TimerHandle VirtualClock::periodic(Duration interval, std::function<void()> callback) {
  const Duration step = std::max(interval, kMinimumInterval);
  return _schedule(step, step, true, std::move(callback));
}

TimerHandle VirtualClock::_schedule(Duration delay, Duration interval, bool repeating, std::function<void()> callback) {
  auto control = std::make_shared<detail::TimerControl>();
  const Duration due = _elapsed + std::max(delay, Duration{0});
  const std::uint64_t id = _sequence++;
  _timers.emplace(Key{due, id}, Entry{control, std::make_shared<std::function<void()>>(std::move(callback)), interval,
                                      repeating, id});
  return TimerHandle(std::move(control));
}

int VirtualClock::pendingTimerCount() const {
  return static_cast<int>(
      std::count_if(_timers.begin(), _timers.end(), [](const auto& item) { return item.second.control->isActive(); }));
}

void VirtualClock::advance(Duration by) {
  const Duration target = _elapsed + std::max(by, Duration{0});
  // Work posted earlier may start timers, and they must be in the map before the first lookup.
  _runPostedEvents();
  for (;;) {
    auto it = _timers.begin();
    while (it != _timers.end() && !it->second.control->isActive()) {
      it = _timers.erase(it);
    }
    if (it == _timers.end() || it->first.first > target) {
      break;
    }
    const Duration due = it->first.first;
    Entry entry = std::move(it->second);
    _timers.erase(it);
    _elapsed = std::max(_elapsed, due);
    // Re-arm before firing so the callback can cancel the next round.
    if (entry.repeating) {
      // The next round counts from the due time, so 1 s rounds stay on whole seconds, and the kept
      // id preserves its place among timers due together.
      _timers.emplace(Key{due + entry.interval, entry.id}, entry);
    } else {
      entry.control->markDone();
    }
    const auto callback = entry.callback;
    (*callback)();
    _runPostedEvents();
  }
  // A callback may itself call advance() and pass this target; the maximum keeps time from running
  // back.
  _elapsed = std::max(_elapsed, target);
  _runPostedEvents();
}

void VirtualClock::_runPostedEvents() {
  if (QCoreApplication::instance() == nullptr) {
    return;
  }
  for (int pass = 0; pass < kPostedEventPasses; ++pass) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

}  // namespace zelk::time

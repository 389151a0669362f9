#pragma once

#include <memory>

#include "app/features/vpn/bloc/tor_handler.h"
#include "foundation/time/clock.h"

namespace zelk::vpn {

// Holds a timer slot that nothing starts here; clean-ups and closing clear it.
class StateVerificationHandler {
 public:
  void clearTimer() { _timer.cancel(); }

 private:
  time::TimerHandle _timer;
};

// What every connection clean-up stops: the timers and the Tor tracking.
class TimerCleanupHandler {
 public:
  TimerCleanupHandler(StateVerificationHandler& verification, TorHandler& tor)
      : _verification(verification), _tor(tor) {}

  void cleanupConnection() {
    _first.cancel();
    _second.cancel();
    _verification.clearTimer();
    _tor.stopTracking();
  }

  void dispose() {
    _first.cancel();
    _second.cancel();
  }

 private:
  StateVerificationHandler& _verification;
  TorHandler& _tor;
  time::TimerHandle _first;
  time::TimerHandle _second;
};

}  // namespace zelk::vpn

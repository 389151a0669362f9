#pragma once

#include <QTimer>

#include <chrono>
#include <thread>

namespace zelk::testing {

// Stops the thread it runs on for a while soon after it is made, as a long layout or a slow
// disk would: meanwhile the network thread reads on, as far as it is let.
class Stall {
 public:
  Stall(std::chrono::milliseconds after, std::chrono::milliseconds length) {
    _timer.setSingleShot(true);
    QObject::connect(&_timer, &QTimer::timeout, [length] {
      const auto end = std::chrono::steady_clock::now() + length;
      while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    _timer.start(after);
  }

 private:
  QTimer _timer;
};

}  // namespace zelk::testing

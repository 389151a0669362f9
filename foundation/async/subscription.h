/*
 * Holds one cancel callback and runs it at most once, whether through cancel(), destruction or
 * being assigned over; a move hands that duty on.
 */
#pragma once

#include <functional>
#include <utility>

namespace zelk::async {

// Ends a listener's registration when cancelled or destroyed. Movable, not copyable.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : _cancel(std::move(cancel)) {}
  // Exchanging leaves the source definitely empty, which a plain std::function move does not
  // promise.
  Subscription(Subscription&& other) noexcept : _cancel(std::exchange(other._cancel, {})) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      cancel();
      _cancel = std::exchange(other._cancel, {});
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { cancel(); }

  void cancel() {
    // Emptied before the call, so a callback that reaches this object again finds nothing to run.
    if (auto cancel = std::exchange(_cancel, {})) {
      cancel();
    }
  }
  [[nodiscard]] bool isActive() const { return static_cast<bool>(_cancel); }

 private:
  std::function<void()> _cancel;
};

}  // namespace zelk::async

#pragma once

#include "foundation/async/subscription.h"
#include "foundation/view/value_notifier.h"

#include <QObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace zelk::view {

// A widget's subscription: it ends when the widget is destroyed, or earlier
// when the follower itself is deleted. It keeps what it follows alive.
class StateFollower : public QObject {
 public:
  StateFollower(QObject* owner, std::shared_ptr<const void> keepAlive);
  ~StateFollower() override;

  void setSubscription(async::Subscription subscription) { _subscription = std::move(subscription); }
  // Ends the subscription now; the follower stays until its owner goes.
  void cancel() { _subscription.cancel(); }
  [[nodiscard]] bool isActive() const { return _subscription.isActive(); }

 private:
  async::Subscription _subscription;
  std::shared_ptr<const void> _keepAlive;
};

template <class S>
struct FollowOptions {
  // Also call back at once with the current state (what a build from it needs).
  bool withCurrent = false;
  // Call back only for a new state where when(previous, next) holds; previous is
  // the state before it, also when that one was filtered out.
  std::function<bool(const S& previous, const S& next)> when = nullptr;
};

// Calls `onState` on every new state of `holder` (a state holder with state()
// and listen(), such as a Bloc) while `owner` exists. No polling: the holder
// announces each state as it publishes it.
//
//   view::follow(this, Provider<ServerBloc>::of(this), [this](const ServerState& s) { _show(s); },
//                {.withCurrent = true});
//
// Returns the follower (owned by `owner`), or null when `holder` is null.
template <class Holder, class S = std::decay_t<decltype(std::declval<Holder&>().state())>>
StateFollower* follow(QObject* owner, std::shared_ptr<Holder> holder,
                      std::type_identity_t<std::function<void(const S&)>> onState,
                      std::type_identity_t<FollowOptions<S>> options = {}) {
  if (!owner || !holder || !onState) {
    return nullptr;
  }
  auto* follower = new StateFollower(owner, holder);
  auto previous = std::make_shared<S>(holder->state());
  Holder* raw = holder.get();
  follower->setSubscription(raw->listen([previous, onState, when = options.when](const S& next) {
    const bool pass = !when || when(*previous, next);
    *previous = next;
    if (pass) {
      onState(next);
    }
  }));
  if (options.withCurrent) {
    onState(raw->state());
  }
  return follower;
}

// The same for a ValueNotifier (the shell's current tab).
template <class T>
StateFollower* follow(QObject* owner, std::shared_ptr<ValueNotifier<T>> notifier,
                      std::type_identity_t<std::function<void(const T&)>> onValue, bool withCurrent = false) {
  if (!owner || !notifier || !onValue) {
    return nullptr;
  }
  auto* follower = new StateFollower(owner, notifier);
  follower->setSubscription(notifier->listen(onValue));
  if (withCurrent) {
    onValue(notifier->value());
  }
  return follower;
}

}  // namespace zelk::view

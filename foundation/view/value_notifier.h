#pragma once

#include "foundation/async/broadcast.h"

#include <functional>
#include <utility>

namespace zelk::view {

// One value and the news of its changes, such as the shell's current tab. Setting
// the value it already holds tells nobody. UI thread only.
template <class T>
class ValueNotifier {
 public:
  explicit ValueNotifier(T initial = T{}) : _value(std::move(initial)) {}
  ValueNotifier(const ValueNotifier&) = delete;
  ValueNotifier& operator=(const ValueNotifier&) = delete;

  [[nodiscard]] const T& value() const { return _value; }

  void setValue(T value) {
    if (value == _value) {
      return;
    }
    _value = std::move(value);
    const T copy = _value;  // a listener may set it again
    _changes.add(copy);
  }

  // Called with every new value (not the current one).
  [[nodiscard]] async::Subscription listen(std::function<void(const T&)> listener) {
    return _changes.listen(std::move(listener));
  }

 private:
  T _value;
  async::Broadcast<T> _changes;
};

}  // namespace zelk::view

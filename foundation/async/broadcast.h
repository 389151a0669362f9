#pragma once

#include "foundation/async/subscription.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zelk::async {

// A broadcast stream: every value added is delivered, synchronously and in
// subscription order, to the listeners registered at that moment. Listeners may
// subscribe or cancel while a value is being delivered; a listener cancelled
// during delivery receives nothing more. Single-threaded (the UI thread).
template <typename T>
class Broadcast {
 public:
  using Listener = std::function<void(const T&)>;

  Broadcast() : _state(std::make_shared<State>()) {}
  Broadcast(const Broadcast&) = delete;
  Broadcast& operator=(const Broadcast&) = delete;

  [[nodiscard]] Subscription listen(Listener listener) {
    if (_state->closed) {
      return {};
    }
    const auto id = _state->nextId++;
    _state->entries.push_back(std::make_shared<Entry>(Entry{id, std::move(listener), true}));
    std::weak_ptr<State> weak = _state;
    return Subscription([weak, id] {
      if (auto state = weak.lock()) {
        std::erase_if(state->entries, [id](const auto& entry) {
          if (entry->id == id) {
            entry->active = false;
            return true;
          }
          return false;
        });
      }
    });
  }

  void add(const T& value) {
    if (_state->closed) {
      return;
    }
    auto keepAlive = _state;
    const auto& entries = keepAlive->entries;
    // The listeners registered now, copied first as delivery may change the list. An animation
    // adds a value on every frame, to one or two listeners mostly: those are copied onto the
    // stack rather than into a new vector each time.
    if (entries.size() <= kOnStack) {
      std::array<std::shared_ptr<Entry>, kOnStack> snapshot;
      const std::size_t count = entries.size();
      std::copy(entries.begin(), entries.end(), snapshot.begin());
      _deliver(snapshot.begin(), snapshot.begin() + static_cast<std::ptrdiff_t>(count), value);
      return;
    }
    const auto snapshot = entries;
    _deliver(snapshot.begin(), snapshot.end(), value);
  }

  // After close nothing is delivered and listen() returns an inactive subscription.
  void close() {
    _state->closed = true;
    for (const auto& entry : _state->entries) {
      entry->active = false;
    }
    _state->entries.clear();
  }

  [[nodiscard]] bool isClosed() const { return _state->closed; }
  [[nodiscard]] bool hasListeners() const { return !_state->entries.empty(); }

 private:
  static constexpr std::size_t kOnStack = 4;

  template <typename It>
  static void _deliver(It begin, It end, const T& value) {
    for (It it = begin; it != end; ++it) {
      if ((*it)->active) {
        (*it)->listener(value);
      }
    }
  }

  struct Entry {
    std::uint64_t id;
    Listener listener;
    bool active;
  };
  struct State {
    std::vector<std::shared_ptr<Entry>> entries;
    std::uint64_t nextId = 0;
    bool closed = false;
  };
  std::shared_ptr<State> _state;
};

// A value-less change notification.
struct Change {
  bool operator==(const Change&) const = default;
};

}  // namespace zelk::async

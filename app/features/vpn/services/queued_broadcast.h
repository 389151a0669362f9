#pragma once

#include "foundation/async/subscription.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zelk::vpn {

// A broadcast stream whose values reach their listeners from the event loop, after the
// adding code has gone on, in the order added. A value goes to the listeners registered when
// it was added that are still listening when it arrives. Values added before close() are
// still delivered; nothing added after it is. Single-threaded (the UI thread).
template <typename T>
class QueuedBroadcast {
 public:
  using Listener = std::function<void(const T&)>;

  QueuedBroadcast() : _state(std::make_shared<State>()) {}
  QueuedBroadcast(const QueuedBroadcast&) = delete;
  QueuedBroadcast& operator=(const QueuedBroadcast&) = delete;
  ~QueuedBroadcast() { close(); }

  // `onDone` runs once the stream has closed and what was added before has arrived.
  [[nodiscard]] async::Subscription listen(Listener listener, std::function<void()> onDone = {}) {
    if (_state->closed) {
      return {};
    }
    auto entry = std::make_shared<Entry>(Entry{std::move(listener), std::move(onDone), true});
    _state->entries.push_back(entry);
    std::weak_ptr<State> weakState = _state;
    std::weak_ptr<Entry> weakEntry = entry;
    return async::Subscription([weakState, weakEntry] {
      auto entry = weakEntry.lock();
      if (!entry) {
        return;
      }
      entry->active = false;
      if (auto state = weakState.lock()) {
        std::erase(state->entries, entry);
      }
    });
  }

  void add(const T& value) {
    if (_state->closed || _state->entries.empty() || !QCoreApplication::instance()) {
      return;
    }
    auto targets = _state->entries;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [targets = std::move(targets), value] {
          for (const auto& entry : targets) {
            if (entry->active) {
              entry->listener(value);
            }
          }
        },
        Qt::QueuedConnection);
  }

  void close() {
    if (_state->closed) {
      return;
    }
    _state->closed = true;
    // Listeners still get what was added before; they are dropped once that has arrived.
    auto entries = std::move(_state->entries);
    _state->entries.clear();
    if (!QCoreApplication::instance()) {
      for (const auto& entry : entries) {
        entry->active = false;
      }
      return;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [entries = std::move(entries)] {
          for (const auto& entry : entries) {
            if (entry->active) {
              entry->active = false;
              if (entry->onDone) {
                entry->onDone();
              }
            }
          }
        },
        Qt::QueuedConnection);
  }

  [[nodiscard]] bool isClosed() const { return _state->closed; }
  [[nodiscard]] bool hasListeners() const { return !_state->entries.empty(); }

 private:
  struct Entry {
    Listener listener;
    std::function<void()> onDone;
    bool active;
  };
  struct State {
    std::vector<std::shared_ptr<Entry>> entries;
    bool closed = false;
  };
  std::shared_ptr<State> _state;
};

}  // namespace zelk::vpn

/*
 * Holds store operations behind a gate until release, then lets them run in the order they were
 * started. Each operation is a coroutine that waits for a pass and then forwards to the inner
 * store; while the gate is shut, its handle sits in a queue. Opening resumes that queue on the
 * caller's thread and nothing here locks, so starting and releasing belong on one thread.
 */
#include "foundation/storage/held_secure_store.h"

#include <coroutine>
#include <deque>

namespace zelk::storage {

class HeldSecureStore::Gate {
 public:
  struct Pass {
    Gate* gate;
    [[nodiscard]] bool await_ready() const noexcept { return gate->_open; }
    void await_suspend(std::coroutine_handle<> handle) const { gate->_waiting.push_back(handle); }
    void await_resume() const noexcept {}
  };

  [[nodiscard]] Pass pass() { return Pass{this}; }

  void open() {
    if (_open || _opening) {
      return;
    }
    _opening = true;
    // What the resumed operations start meanwhile queues behind the rest, so the order holds.
    while (!_waiting.empty()) {
      // Taken off the queue before resuming, as the coroutine may add to the queue or call open()
      // again before resume() returns.
      const auto next = _waiting.front();
      _waiting.pop_front();
      next.resume();
    }
    // Set only once the queue is empty: any earlier, an operation started by a resumed one would
    // skip past those still waiting.
    _open = true;
  }

  [[nodiscard]] bool isOpen() const { return _open; }
  [[nodiscard]] int waiting() const { return static_cast<int>(_waiting.size()); }

 private:
  bool _open = false;
  bool _opening = false;
  std::deque<std::coroutine_handle<>> _waiting;
};

HeldSecureStore::HeldSecureStore(std::shared_ptr<SecureStore> inner)
    : _inner(std::move(inner)), _gate(std::make_shared<Gate>()) {}

HeldSecureStore::~HeldSecureStore() { release(); }

// The gate and the store are copied before the wait: they stay alive while an operation waits,
// whatever becomes of this object.
QCoro::Task<std::optional<QString>> HeldSecureStore::read(QString key) {
  auto gate = _gate;
  auto inner = _inner;
  co_await gate->pass();
  co_return co_await inner->read(std::move(key));
}

QCoro::Task<> HeldSecureStore::write(QString key, QString value) {
  auto gate = _gate;
  auto inner = _inner;
  co_await gate->pass();
  co_await inner->write(std::move(key), std::move(value));
}

QCoro::Task<> HeldSecureStore::remove(QString key) {
  auto gate = _gate;
  auto inner = _inner;
  co_await gate->pass();
  co_await inner->remove(std::move(key));
}

QCoro::Task<> HeldSecureStore::removeAll() {
  auto gate = _gate;
  auto inner = _inner;
  co_await gate->pass();
  co_await inner->removeAll();
}

void HeldSecureStore::release() { _gate->open(); }

bool HeldSecureStore::isReleased() const { return _gate->isOpen(); }

int HeldSecureStore::heldCount() const { return _gate->waiting(); }

}  // namespace zelk::storage

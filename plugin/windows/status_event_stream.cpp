/*
 * Listen sends the current state name, then starts a thread that looks again at each interval and
 * sends only changes. Listen, Cancel and the destructor first stop that thread, then touch the
 * sink under the lock.
 */
#include "plugin/windows/status_event_stream.h"

namespace zelk::plugin {

using channels::EncodableMap;
using channels::EncodableValue;

StatusEventStream::StatusEventStream(Snapshot snapshot, std::chrono::milliseconds interval)
    : _snapshot(std::move(snapshot)), _interval(interval) {}

StatusEventStream::~StatusEventStream() {
  _stopPoller();
  std::lock_guard lock(_mutex);
  _sink.reset();
}

EncodableValue StatusEventStream::StatusEvent(const std::string& name) {
  return EncodableMap{{"type", "status"}, {"status", name}};
}

void StatusEventStream::Listen(std::unique_ptr<StatusSink> sink) {
  // Must come before the lock: the poller takes the same mutex, so joining it while holding that
  // would deadlock.
  _stopPoller();
  std::lock_guard lock(_mutex);
  _sink = std::move(sink);
  _active = true;
  const std::string name = VpnStateName(_snapshot().state);
  _sink->Send(StatusEvent(name));
  // The poller compares with what this listener was actually sent.
  _poller = std::thread([this, name] { _poll(name); });
}

void StatusEventStream::Cancel() {
  _stopPoller();
  std::lock_guard lock(_mutex);
  _sink.reset();
}

void StatusEventStream::_stopPoller() {
  {
    std::lock_guard lock(_mutex);
    // Changed under the lock, so the poller cannot miss the wake-up between its check and its
    // wait.
    _active = false;
  }
  _wake.notify_all();
  // False while idle, which makes repeated stops harmless.
  if (_poller.joinable()) {
    _poller.join();
  }
}

void StatusEventStream::_poll(std::string lastSent) {
  for (;;) {
    {
      std::lock_guard lock(_mutex);
      if (!_active) {
        return;
      }
    }
    // Read without the lock; a state that comes and goes between two looks is never sent.
    const std::string name = VpnStateName(_snapshot().state);
    std::unique_lock lock(_mutex);
    if (name != lastSent && _sink) {
      lastSent = name;
      _sink->Send(StatusEvent(name));
    }
    // A cancel wakes the poller instead of waiting out the interval.
    if (_wake.wait_for(lock, _interval, [this] { return !_active; })) {
      return;
    }
  }
}

}  // namespace zelk::plugin

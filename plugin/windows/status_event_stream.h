#pragma once

#include "foundation/channels/encodable_value.h"
#include "plugin/windows/vpn_runtime.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zelk::plugin {

// Where status events go: the current listener's sink.
class StatusSink {
 public:
  virtual ~StatusSink() = default;
  virtual void Send(const channels::EncodableValue& event) = 0;
};

// Sends {"type": "status", "status": <state name>} to the listener at once and
// then, from a poller thread, whenever the runtime's state name changes.
//
// Idle (initial, after Cancel): no sink, no poller. Listening: a sink and one
// poller. Listen and Cancel are called on the platform thread; the sink is
// used only under the lock.
class StatusEventStream {
 public:
  using Snapshot = std::function<VpnStatusInfo()>;

  explicit StatusEventStream(Snapshot snapshot, std::chrono::milliseconds interval = std::chrono::seconds(1));
  // Stops the poller before the sink goes.
  ~StatusEventStream();
  StatusEventStream(const StatusEventStream&) = delete;
  StatusEventStream& operator=(const StatusEventStream&) = delete;

  // Replaces any earlier listener (its poller is stopped first).
  void Listen(std::unique_ptr<StatusSink> sink);
  // After it returns no event is sent. Harmless while idle.
  void Cancel();

  [[nodiscard]] static channels::EncodableValue StatusEvent(const std::string& name);

 private:
  void _stopPoller();
  void _poll(std::string lastSent);

  Snapshot _snapshot;
  std::chrono::milliseconds _interval;
  std::mutex _mutex;
  std::condition_variable _wake;
  std::unique_ptr<StatusSink> _sink;
  bool _active = false;
  std::thread _poller;
};

}  // namespace zelk::plugin

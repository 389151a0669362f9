/*
 * Drains a shared queue on a thread started on demand. Post() appends under the lock and starts a
 * drainer only when none is active; the drainer clears the flag under the same lock, so no job is
 * stranded between the two.
 */
#include "plugin/windows/command_lane.h"

#include <utility>

namespace zelk::plugin {

CommandLane::CommandLane(ThreadStarter startThread) : _startThread(std::move(startThread)) {}

void CommandLane::Post(std::function<void()> job) {
  {
    std::lock_guard guard(_queue->lock);
    _queue->jobs.push_back(std::move(job));
    if (_queue->draining) {
      return;
    }
    _queue->draining = true;
  }
  auto queue = _queue;
  if (!_startThread([queue] { _drain(queue); })) {
    _drain(queue);
  }
}

void CommandLane::_drain(const std::shared_ptr<Queue>& queue) {
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard guard(queue->lock);
      if (queue->jobs.empty()) {
        queue->draining = false;
        return;
      }
      job = std::move(queue->jobs.front());
      queue->jobs.pop_front();
    }
    // Run outside the lock, so jobs can be posted meanwhile, even by this one.
    job();
  }
}

}  // namespace zelk::plugin

#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace zelk::plugin {

// Runs jobs one after another, in the order they were posted, on a thread that lives while
// there is work: the short pipe commands keep the order in which the application sent them,
// and none of them holds the thread that posted it.
class CommandLane {
 public:
  // Runs the body on a new detached thread; false when none could be started.
  using ThreadStarter = std::function<bool(std::function<void()>)>;

  explicit CommandLane(ThreadStarter startThread);

  // Any thread. The job must not throw. When no thread can be started the jobs run on the
  // caller's thread, still in order.
  void Post(std::function<void()> job);

 private:
  struct Queue {
    std::mutex lock;
    std::deque<std::function<void()>> jobs;
    bool draining = false;
  };

  // Shares only the queue, so a lane thread that outlives its lane touches nothing freed.
  static void _drain(const std::shared_ptr<Queue>& queue);

  std::shared_ptr<Queue> _queue = std::make_shared<Queue>();
  ThreadStarter _startThread;
};

}  // namespace zelk::plugin

/*
 * Passes each line to the platform writer and then to an optional observer, which a mutex guards.
 */
#include "plugin/windows/debug_output.h"

#include <mutex>

namespace zelk::plugin {

namespace {

std::mutex& observerMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<void(const std::string&)>& observer() {
  static std::function<void(const std::string&)> current;
  return current;
}

}  // namespace

void DebugOutput(const std::string& line) {
  WritePlatformDebugOutput(line);
  std::function<void(const std::string&)> current;
  {
    std::lock_guard lock(observerMutex());
    // Copied so that the observer runs unlocked and may itself call SetDebugOutputObserver()
    // without a deadlock.
    current = observer();
  }
  if (current) {
    current(line);
  }
}

void SetDebugOutputObserver(std::function<void(const std::string&)> next) {
  std::lock_guard lock(observerMutex());
  observer() = std::move(next);
}

}  // namespace zelk::plugin

#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QCoroTask>

#include <chrono>
#include <functional>

namespace zelk::testing {

// Runs the event loop until the task finishes and returns its value.
template <typename T>
T runTask(QCoro::Task<T>&& task) {
  return QCoro::waitFor(std::move(task));
}

inline void runTask(QCoro::Task<>&& task) { QCoro::waitFor(std::move(task)); }

// Spins the event loop until the predicate holds or the time-out passes.
inline bool waitUntil(const std::function<bool()>& predicate,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  QElapsedTimer timer;
  timer.start();
  while (!predicate()) {
    if (timer.elapsed() > timeout.count()) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace zelk::testing

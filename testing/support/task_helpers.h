#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace zelk::testing {

using namespace std::chrono_literals;

// How long runTask waits for a task before it gives up, unless told otherwise.
inline constexpr std::chrono::milliseconds kRunTaskLimit = 90s;

namespace detail {

template <typename T>
struct RunState {
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
  std::exception_ptr error;
  bool done = false;
  QEventLoop* loop = nullptr;
};

// Shared with the caller, so a task that outlives a runTask that gave up writes into a live state.
template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<RunState<T>> state) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      state->result.emplace(true);
    } else {
      state->result.emplace(co_await std::move(task));
    }
  } catch (...) {
    state->error = std::current_exception();
  }
  state->done = true;
  if (state->loop) {
    state->loop->quit();
  }
}

// The finished task's value, or its error rethrown.
template <typename T>
T takeResult(RunState<T>& state) {
  if (state.error) {
    std::rethrow_exception(state.error);
  }
  if constexpr (std::is_void_v<T>) {
    return;
  } else {
    return std::move(*state.result);
  }
}

}  // namespace detail

// Runs the event loop until the task finishes; returns its value or rethrows its error.
// A task that has not finished within `limit` fails the caller with std::runtime_error.
// (QCoro::waitFor never returns when the task throws.)
template <typename T>
T runTask(QCoro::Task<T>&& task, std::chrono::milliseconds limit = kRunTaskLimit) {
  auto state = std::make_shared<detail::RunState<T>>();
  auto runner = detail::capture(std::move(task), state);
  if (!state->done) {
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(limit);
    state->loop = &loop;
    loop.exec();
    state->loop = nullptr;
  }
  if (!state->done) {
    throw std::runtime_error("runTask: the task did not finish within " + std::to_string(limit.count()) + " ms");
  }
  return detail::takeResult(*state);
}

// The one event-loop driver: runs the loop (at least one turn unless `done` already holds)
// until `done` holds or `limit` of real time has passed, calling `between` (when given) after
// each turn that left `done` false. True when `done` holds.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s,
                      const std::function<void()>& between = {}) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (done()) {
      break;
    }
    if (timer.elapsed() >= limit.count()) {
      return false;
    }
    if (between) {
      between();
    }
  }
  return true;
}

// Runs the event loop for `length` of real time, so queued work and timers due meanwhile run.
inline void pumpFor(std::chrono::milliseconds length) {
  (void)waitUntil([] { return false; }, length);
}

// A `between` for waitUntil that moves a virtual clock on by `step`, after `pause` of real
// time so that peers over loopback and child programs get to answer.
template <class Clock>
std::function<void()> advancing(Clock& clock, std::chrono::milliseconds step = 10ms,
                                std::chrono::milliseconds pause = 1ms) {
  return [&clock, step, pause] {
    if (pause.count() > 0) {
      QThread::msleep(static_cast<unsigned long>(pause.count()));
    }
    clock.advance(step);
  };
}

// Runs the task to its end, moving the virtual clock on while it waits (see advancing); fails
// the test when the task has not finished within `limit` of real time.
template <class Clock, typename T>
T runAdvancing(Clock& clock, QCoro::Task<T> task, std::chrono::milliseconds step = 10ms,
               std::chrono::milliseconds pause = 1ms, std::chrono::milliseconds limit = 20s) {
  auto state = std::make_shared<detail::RunState<T>>();
  auto runner = detail::capture(std::move(task), state);
  const bool finished = waitUntil([&] { return state->done; }, limit, advancing(clock, step, pause));
  if (!finished) {
    throw std::runtime_error("runAdvancing: the task did not finish within " + std::to_string(limit.count()) + " ms");
  }
  return detail::takeResult(*state);
}

}  // namespace zelk::testing

/*
 * Wraps starting and running a process in coroutines that turn a ProcessError into its message, so
 * that a test can check a failure like any other result.
 */
#pragma once

#include "foundation/process/child_process.h"
#include "foundation/process/run.h"

#include <QCoroTask>

#include <optional>
#include <variant>

namespace zelk::process::testing {

// runTask never returns when the task throws, so the errors come back as values.
inline QCoro::Task<std::optional<QString>> startError(ChildProcess& process, ProcessCommand command) {
  try {
    co_await process.start(std::move(command));
  } catch (const ProcessError& error) {
    co_return QString::fromStdString(error.what());
  }
  // No value means the program started.
  co_return std::nullopt;
}

inline QCoro::Task<std::variant<ProcessResult, QString>> runOrError(ProcessCommand command, time::Duration timeout,
                                                                    time::Clock& clock = time::Clock::global()) {
  try {
    // The await has to stay inside the try, because a task's exception surfaces where it is
    // awaited; returning the task's result from outside would let it escape.
    co_return co_await run(std::move(command), timeout, clock);
  } catch (const ProcessError& error) {
    co_return QString::fromStdString(error.what());
  }
}

}  // namespace zelk::process::testing

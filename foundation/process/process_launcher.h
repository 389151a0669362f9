#pragma once

#include "foundation/process/child_process.h"
#include "foundation/process/run.h"

#include <memory>

namespace zelk::process {

// Where callers get their processes from, so their tests can hand out stand-ins.
class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  [[nodiscard]] virtual std::unique_ptr<ChildProcess> create() = 0;
  [[nodiscard]] virtual QCoro::Task<ProcessResult> run(ProcessCommand command, time::Duration timeout) = 0;
};

// Real child processes, timed by the given clock.
class SystemProcessLauncher final : public ProcessLauncher {
 public:
  explicit SystemProcessLauncher(time::Clock& clock = time::Clock::global()) : _clock(clock) {}

  [[nodiscard]] std::unique_ptr<ChildProcess> create() override { return std::make_unique<ChildProcess>(_clock); }
  [[nodiscard]] QCoro::Task<ProcessResult> run(ProcessCommand command, time::Duration timeout) override {
    return process::run(std::move(command), timeout, _clock);
  }

 private:
  time::Clock& _clock;
};

}  // namespace zelk::process

#include "foundation/process/run.h"

#include "foundation/process/child_process.h"

namespace zelk::process {

namespace {
// After a kill the exit comes at once; this only bounds a child stuck in the kernel.
constexpr time::Duration kReapTimeout{2000};
}  // namespace

QCoro::Task<ProcessResult> run(ProcessCommand command, time::Duration timeout, time::Clock& clock) {
  ProcessResult result;
  ChildProcess process(clock);
  process.onStdout([&result](const QByteArray& chunk) { result.standardOutput += chunk; });
  process.onStderr([&result](const QByteArray& chunk) { result.standardError += chunk; });
  process.onExit([&result](int exitCode, bool crashed) {
    result.exitCode = exitCode;
    result.crashed = crashed;
  });
  co_await process.start(command);
  if (!(co_await process.waitForExit(timeout)).has_value()) {
    result.timedOut = true;
    process.kill();
    co_await process.waitForExit(kReapTimeout);
  }
  co_return result;
}

}  // namespace zelk::process

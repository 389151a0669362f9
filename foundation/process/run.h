#pragma once

#include "foundation/process/process_command.h"
#include "foundation/time/clock.h"

#include <QCoroTask>

namespace zelk::process {

// Runs a program to its end with its output captured. One that outlives the time-out is
// killed and reported as timedOut. Throws ProcessError when it cannot be started.
QCoro::Task<ProcessResult> run(ProcessCommand command, time::Duration timeout,
                               time::Clock& clock = time::Clock::global());

}  // namespace zelk::process

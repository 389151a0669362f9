/*
 * Reads the system's CPU clock for the whole process as seconds, or 0.0 on failure.
 */
#include "foundation/time/process_cpu_time.h"

#include <time.h>

namespace zelk::time {

double processCpuSeconds() {
  timespec now{};
  if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0) {
    return 0.0;
  }
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace zelk::time

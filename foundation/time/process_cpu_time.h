#pragma once

namespace zelk::time {

// User plus system time the whole process has used so far, every thread included, in seconds.
double processCpuSeconds();

}  // namespace zelk::time

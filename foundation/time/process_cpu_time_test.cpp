#include "foundation/time/process_cpu_time.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

#include <atomic>
#include <chrono>
#include <thread>

namespace zelk::time {
namespace {

double threadCpuSeconds() {
#ifdef _WIN32
  FILETIME creation{}, exit{}, kernel{}, user{};
  GetThreadTimes(GetCurrentThread(), &creation, &exit, &kernel, &user);
  const auto ticks = [](FILETIME t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
#else
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
#endif
}

// Keeps the calling thread busy until it has used `seconds` of CPU itself (a loaded machine
// may take longer in wall time; ten seconds at most).
void spin(double seconds) {
  const double start = threadCpuSeconds();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::atomic<unsigned> sink{0};
  while (threadCpuSeconds() - start < seconds && std::chrono::steady_clock::now() < limit) {
    sink.fetch_add(1, std::memory_order_relaxed);
  }
}

TEST(ProcessCpuTime, CountsWorkOfEveryThreadAndNotSleep) {
  const double start = processCpuSeconds();
  EXPECT_GT(start, 0.0);

  // Two workers use 250 ms of CPU each while this thread only waits for them.
  std::thread a([] { spin(0.25); });
  std::thread b([] { spin(0.25); });
  a.join();
  b.join();
  const double afterWorkers = processCpuSeconds();
  EXPECT_GE(afterWorkers - start, 0.49) << "the workers' time belongs to the process";

  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LT(processCpuSeconds() - afterWorkers, 0.1) << "sleeping uses no CPU";
}

}  // namespace
}  // namespace zelk::time

#include "foundation/process/worker_pool_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace zelk::process {
namespace {

// The process's threads, as the system counts them.
int threadCount() {
  return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// A burst of slices, as a large fill starts, runs on a few threads, and once the pool has been
// idle for its expiry those threads are gone and their stacks with them.
TEST(WorkerPoolSettings, ABurstRunsOnAFewThreadsThatEndWhenIdle) {
  if (!QDir(QStringLiteral("/proc/self/task")).exists()) {
    GTEST_SKIP() << "needs /proc";
  }
  QThreadPool pool;
  WorkerPoolSettings::apply(&pool);
  const int before = threadCount();
  std::atomic<int> running{0};
  std::atomic<int> highest{0};
  std::atomic<int> done{0};
  constexpr int kSlices = 64;
  for (int i = 0; i < kSlices; ++i) {
    pool.start([&] {
      const int now = ++running;
      int seen = highest.load();
      while (now > seen && !highest.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      --running;
      ++done;
    });
  }
  const int during = threadCount();
  // Not waitForDone(): it ends the pool's threads itself.
  const auto until = [](const auto& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
  };
  ASSERT_TRUE(until([&] { return done == kSlices; }, std::chrono::milliseconds(10000)));
  EXPECT_LE(highest.load(), WorkerPoolSettings::kMaxThreads);
  EXPECT_LE(during - before, WorkerPoolSettings::kMaxThreads);
  if (QThread::idealThreadCount() > 1) {
    EXPECT_GT(highest.load(), 1) << "the slices still run side by side";
  }
  EXPECT_TRUE(until([&] { return threadCount() <= before; },
                    std::chrono::duration_cast<std::chrono::milliseconds>(WorkerPoolSettings::kExpiry) +
                        std::chrono::milliseconds(3000)))
      << "idle workers are still there: " << threadCount() - before;
}

}  // namespace
}  // namespace zelk::process

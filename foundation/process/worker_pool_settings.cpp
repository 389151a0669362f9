/*
 * Caps a thread pool's size and idle time, using Qt's global pool when given null.
 */
#include "foundation/process/worker_pool_settings.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace zelk::process {

void WorkerPoolSettings::apply(QThreadPool* pool) {
  if (pool == nullptr) {
    pool = QThreadPool::globalInstance();
  }
  // With a cap of 4, 2 cores give 2 threads and 15 give 4.
  pool->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, kMaxThreads));
  pool->setExpiryTimeout(static_cast<int>(kExpiry.count()));
}

}  // namespace zelk::process

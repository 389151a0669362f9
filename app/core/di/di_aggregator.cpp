/*
 * Runs module registrations one after another in ascending priority. One flag, raised for the
 * length of a run, makes a second run or an addition throw instead of disturbing the list in use.
 */
#include "app/core/di/di_aggregator.h"

#include <algorithm>

namespace zelk::app {

DiAggregator::DiAggregator(std::vector<std::shared_ptr<DiModule>> modules) : _modules(std::move(modules)) {}

void DiAggregator::add(std::shared_ptr<DiModule> module) {
  if (_registering) {
    throw ConcurrentModificationError("Concurrent modification during registration of the module list");
  }
  _modules.push_back(std::move(module));
}

QCoro::Task<> DiAggregator::registerAll(di::ServiceLocator& container) {
  if (_registering) {
    throw ConcurrentModificationError("Concurrent modification during registration of the module list");
  }
  _registering = true;
  // Lowers the flag when the coroutine's frame unwinds, so the aggregator is usable again after a
  // module throws.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{_registering};

  std::stable_sort(_modules.begin(), _modules.end(),
                   [](const auto& a, const auto& b) { return a->priority() < b->priority(); });
  const auto ordered = _modules;
  for (const auto& module : ordered) {
    co_await module->registerIn(container);
  }
}

}  // namespace zelk::app

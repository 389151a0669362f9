#pragma once

#include "app/core/di/di_module.h"

#include <memory>
#include <stdexcept>
#include <vector>

namespace zelk::app {

// Changing the module list while the modules register is a programming error.
class ConcurrentModificationError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class DiAggregator {
 public:
  explicit DiAggregator(std::vector<std::shared_ptr<DiModule>> modules = {});

  void add(std::shared_ptr<DiModule> module);

  // Sorts by priority (stable: equal priorities keep list order) and awaits each module's
  // registration before starting the next. A failing module stops the run.
  QCoro::Task<> registerAll(di::ServiceLocator& container);

  [[nodiscard]] const std::vector<std::shared_ptr<DiModule>>& modules() const { return _modules; }

 private:
  std::vector<std::shared_ptr<DiModule>> _modules;
  bool _registering = false;
};

}  // namespace zelk::app

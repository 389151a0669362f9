#pragma once

#include "foundation/di/service_locator.h"

#include <QCoroTask>

namespace zelk::app {

// One feature's registrations. Modules register strictly one after another in ascending
// priority, so a module may look up everything that lower priorities registered.
class DiModule {
 public:
  virtual ~DiModule() = default;

  [[nodiscard]] virtual int priority() const = 0;
  [[nodiscard]] virtual const char* name() const = 0;
  virtual QCoro::Task<> registerIn(di::ServiceLocator& container) = 0;
};

}  // namespace zelk::app

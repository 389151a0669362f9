#pragma once

#include "app/core/di/di_module.h"

namespace zelk::app {

// The stored multi-hop selection and its state holder.
class MultihopDiModule final : public DiModule {
 public:
  [[nodiscard]] int priority() const override { return 5; }
  [[nodiscard]] const char* name() const override { return "MultihopDiModule"; }
  QCoro::Task<> registerIn(di::ServiceLocator& container) override;
};

}  // namespace zelk::app

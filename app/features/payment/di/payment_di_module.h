#pragma once

#include "app/core/di/di_module.h"

namespace zelk::app {

// The payment and wallet services and a factory of payment holders.
class PaymentDiModule final : public DiModule {
 public:
  [[nodiscard]] int priority() const override { return 100; }
  [[nodiscard]] const char* name() const override { return "PaymentDiModule"; }
  QCoro::Task<> registerIn(di::ServiceLocator& container) override;
};

}  // namespace zelk::app

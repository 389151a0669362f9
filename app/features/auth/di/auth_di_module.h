#pragma once

#include "app/core/di/di_module.h"

namespace zelk::app {

// The sign-in state holder; it reads the engine's kill-switch setting, so it comes after it.
class AuthDiModule final : public DiModule {
 public:
  [[nodiscard]] int priority() const override { return 20; }
  [[nodiscard]] const char* name() const override { return "AuthDiModule"; }
  QCoro::Task<> registerIn(di::ServiceLocator& container) override;
};

}  // namespace zelk::app

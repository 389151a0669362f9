#pragma once

#include "app/core/di/di_module.h"

namespace zelk::app {

// A factory of settings holders over the engine's kill-switch service and connection holder.
class SettingsDiModule final : public DiModule {
 public:
  [[nodiscard]] int priority() const override { return 30; }
  [[nodiscard]] const char* name() const override { return "SettingsDiModule"; }
  QCoro::Task<> registerIn(di::ServiceLocator& container) override;
};

}  // namespace zelk::app

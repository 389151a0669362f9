#pragma once

#include "app/core/di/di_module.h"

namespace zelk::app {

// The referral service, made at first lookup, and a factory of referral holders.
class ReferralDiModule final : public DiModule {
 public:
  [[nodiscard]] int priority() const override { return 100; }
  [[nodiscard]] const char* name() const override { return "ReferralDiModule"; }
  QCoro::Task<> registerIn(di::ServiceLocator& container) override;
};

}  // namespace zelk::app

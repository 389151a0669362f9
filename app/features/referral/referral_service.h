#pragma once

#include "app/core/api/mixins/referral_api_mixin.h"
#include "app/features/referral/referral_models.h"
#include "foundation/time/clock.h"

#include <QCoroTask>

#include <memory>

namespace zelk::referral {

// Reads the programme's records. The dashboard is cached for 60 s from the request that
// filled it and stands in, however old, when a later request fails; the links are cached
// until clearCache.
class ReferralService {
 public:
  static constexpr time::Duration kDashboardLifetime = std::chrono::seconds(60);

  explicit ReferralService(std::shared_ptr<api::ReferralApiMixin> api, time::Clock& clock = time::Clock::global());

  [[nodiscard]] QCoro::Task<ReferralDashboard> getDashboard(bool forceRefresh = false);
  [[nodiscard]] QCoro::Task<ReferralLinks> getLinks();
  [[nodiscard]] QCoro::Task<QList<AvailableBonus>> getAvailableBonuses();
  [[nodiscard]] QCoro::Task<QList<BonusQueueItem>> getBonusQueue();
  void clearCache();

  struct State;

 private:
  std::shared_ptr<State> _state;
};

}  // namespace zelk::referral

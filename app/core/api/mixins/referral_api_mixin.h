/*
 * Offers the referral reads as coroutines over a borrowed ApiClientCore.
 */
#pragma once

#include "app/core/api/api_client_core.h"

namespace zelk::api {

// The referral programme.
class ReferralApiMixin {
 public:
  explicit ReferralApiMixin(ApiClientCore& core) : _core(core) {}

  [[nodiscard]] QCoro::Task<Json> getReferralDashboard();
  [[nodiscard]] QCoro::Task<Json> getAvailableBonuses();
  [[nodiscard]] QCoro::Task<Json> getReferralLinks();
  [[nodiscard]] QCoro::Task<JsonList> getReferralQueue();

 private:
  [[nodiscard]] QCoro::Task<Json> _getObject(QString path);

  // Not owned: it has to outlive this object and each task still running.
  ApiClientCore& _core;
};

}  // namespace zelk::api

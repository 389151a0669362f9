#pragma once

#include "app/features/subscription_display/subscription_plan.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>

namespace zelk::plans {

// Where the plans and the premium feature texts come from.
class SubscriptionRepository {
 public:
  virtual ~SubscriptionRepository() = default;
  [[nodiscard]] virtual QCoro::Task<QList<SubscriptionPlan>> fetchPlans() = 0;
  // Already translated.
  [[nodiscard]] virtual QCoro::Task<QStringList> fetchFeatures() = 0;
};

// Fixed content: two plans priced in roubles and eight translated feature texts.
class MockSubscriptionRepository final : public SubscriptionRepository {
 public:
  [[nodiscard]] QCoro::Task<QList<SubscriptionPlan>> fetchPlans() override;
  // Translated in the interface's language at the moment of the call.
  [[nodiscard]] QCoro::Task<QStringList> fetchFeatures() override;

  [[nodiscard]] static const QList<SubscriptionPlan>& plans();
  [[nodiscard]] static const QStringList& featureKeys();
};

}  // namespace zelk::plans

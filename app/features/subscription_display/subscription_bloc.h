#pragma once

#include "app/features/subscription_display/subscription_repository.h"
#include "foundation/bloc/bloc.h"

#include <QList>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace zelk::plans {

struct LoadPlans {
  bool operator==(const LoadPlans&) const = default;
};
struct LoadFeatures {
  bool operator==(const LoadFeatures&) const = default;
};
using SubscriptionEvent = std::variant<LoadPlans, LoadFeatures>;

// Not compared by value: every state made by copyWith is a new one and reaches the listeners.
// A list that copyWith does not replace is carried over as the same (shared) list.
class SubscriptionState {
 public:
  SubscriptionState() = default;

  [[nodiscard]] const QList<SubscriptionPlan>& plans() const { return _plans; }
  [[nodiscard]] const QStringList& features() const { return _features; }
  [[nodiscard]] bool isLoading() const { return _isLoading; }

  [[nodiscard]] SubscriptionState copyWith(std::optional<QList<SubscriptionPlan>> plans = std::nullopt,
                                           std::optional<QStringList> features = std::nullopt,
                                           std::optional<bool> isLoading = std::nullopt) const;

  bool operator==(const SubscriptionState& other) const { return _revision == other._revision; }

 private:
  QList<SubscriptionPlan> _plans;
  QStringList _features;
  bool _isLoading = false;
  std::uint64_t _revision = 0;
};

// Loads the plans and feature texts for the premium, tariff and payment screens. The two
// loads run independently; each builds its last state from the state current at that moment.
//
// isLoading is set while either load waits for its source and cleared by whichever finishes.
class SubscriptionBloc : public bloc::Bloc<SubscriptionEvent, SubscriptionState> {
 public:
  explicit SubscriptionBloc(std::shared_ptr<SubscriptionRepository> repository);

 private:
  QCoro::Task<> _onLoadPlans(LoadPlans event);
  QCoro::Task<> _onLoadFeatures(LoadFeatures event);

  std::shared_ptr<SubscriptionRepository> _repository;
};

}  // namespace zelk::plans

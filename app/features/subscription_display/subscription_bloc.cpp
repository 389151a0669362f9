/*
 * Fetches the plans and the feature texts from a repository and publishes them in one combined
 * state. Each handler announces its start, waits for the repository and then replaces only its own
 * list.
 */
#include "app/features/subscription_display/subscription_bloc.h"

namespace zelk::plans {

namespace {
// One counter serves all blocs. It starts at 1, because 0 is the revision of a default-constructed
// state.
std::uint64_t nextRevision() {
  static std::uint64_t counter = 0;
  return ++counter;
}
}  // namespace

SubscriptionState SubscriptionState::copyWith(std::optional<QList<SubscriptionPlan>> plans,
                                              std::optional<QStringList> features,
                                              std::optional<bool> isLoading) const {
  SubscriptionState next = *this;
  if (plans) {
    next._plans = std::move(*plans);
  }
  if (features) {
    next._features = std::move(*features);
  }
  if (isLoading) {
    next._isLoading = *isLoading;
  }
  // Taken even when no argument was given, so a copy with the same content still differs from its
  // source.
  next._revision = nextRevision();
  return next;
}

SubscriptionBloc::SubscriptionBloc(std::shared_ptr<SubscriptionRepository> repository)
    : Bloc(QStringLiteral("SubscriptionBloc"), SubscriptionState()), _repository(std::move(repository)) {
  on<LoadPlans>([this](LoadPlans event) { return _onLoadPlans(event); });
  on<LoadFeatures>([this](LoadFeatures event) { return _onLoadFeatures(event); });
}

QCoro::Task<> SubscriptionBloc::_onLoadPlans(LoadPlans) {
  const auto guard = this->guard();
  // Keeps the repository alive during the fetch, even if the bloc goes meanwhile.
  auto repository = _repository;
  emit(state().copyWith(std::nullopt, std::nullopt, true));
  auto plans = co_await repository->fetchPlans();
  if (!guard) {
    co_return;
  }
  emit(state().copyWith(std::move(plans), std::nullopt, false));
}

QCoro::Task<> SubscriptionBloc::_onLoadFeatures(LoadFeatures) {
  const auto guard = this->guard();
  auto repository = _repository;
  emit(state().copyWith(std::nullopt, std::nullopt, true));
  auto features = co_await repository->fetchFeatures();
  if (!guard) {
    co_return;
  }
  emit(state().copyWith(std::nullopt, std::move(features), false));
}

}  // namespace zelk::plans

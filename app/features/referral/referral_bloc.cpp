/*
 * Answers referral events by calling ReferralService and emitting the result as a new state. The
 * dashboard, bonus and queue handlers share one shape: take a guard and a copy of the service
 * pointer, await, keep an exception for later, and emit while the guard still holds. errorFor
 * turns a kept exception into the error state. Several events without a backend request go through
 * _unavailable, which shows progress and then fails by way of notOffered.
 */
#include "app/features/referral/referral_bloc.h"

#include "app/core/api/api_exception.h"
#include "app/core/services/logger.h"
#include "foundation/failure/ignored_failure.h"

#include <exception>

namespace zelk::referral {

namespace {
// The error state for a failure: the backend's own words, or the handler's after a log line.
ReferralError errorFor(std::exception_ptr failure, const QString& logText, const QString& message) {
  // Rethrowing recovers the exception's type. failure must not be null; callers fill it in their
  // catch blocks first. API errors return unlogged, others are logged and fall through to the
  // fixed message.
  try {
    std::rethrow_exception(failure);
  } catch (const api::ApiException& error) {
    return ReferralError{error.message, error.code};
  } catch (const std::exception& error) {
    app::Logger::error(logText, QString::fromUtf8(error.what()));
  } catch (...) {
    app::Logger::error(logText);
  }
  return ReferralError{message, std::nullopt};
}

QCoro::Task<> notOffered() {
  throw std::runtime_error("The backend client offers no request for this");
  // Makes the function a coroutine, so the exception is kept in the task and appears at the
  // co_await instead of at the call.
  co_return;
}
}  // namespace

ReferralBloc::ReferralBloc(std::shared_ptr<ReferralService> service)
    : Bloc(QStringLiteral("ReferralBloc"), ReferralInitial{}), _service(std::move(service)) {
  on<LoadReferralDashboard>([this](LoadReferralDashboard e) { return _onLoadDashboard(e); });
  on<LoadReferralLinks>([this](LoadReferralLinks e) { return _onLoadLinks(e); });
  on<LoadAvailableBonuses>([this](LoadAvailableBonuses e) { return _onLoadBonuses(e); });
  on<LoadBonusQueue>([this](LoadBonusQueue e) { return _onLoadQueue(e); });

  on<LoadTransactionHistory>([this](LoadTransactionHistory) {
    return _unavailable(ReferralLoading{}, QStringLiteral("Error loading transaction history"),
                        QStringLiteral("Failed to load history"));
  });
  on<LoadMoreTransactions>([this](LoadMoreTransactions) -> QCoro::Task<> {
    // Without a history on show, or at its last page, the event is dropped.
    const auto* history = std::get_if<TransactionHistoryLoaded>(&state());
    if (history == nullptr || !history->hasMore) {
      return []() -> QCoro::Task<> { co_return; }();
    }
    return []() -> QCoro::Task<> { co_await notOffered(); }();
  });
  on<LoadReferralsList>([this](LoadReferralsList) {
    return _unavailable(ReferralLoading{}, QStringLiteral("Error loading referrals list"),
                        QStringLiteral("Failed to load referrals"));
  });
  on<ExchangePointsForBonus>([this](ExchangePointsForBonus) {
    return _unavailable(ExchangeInProgress{}, QStringLiteral("Error exchanging points"),
                        QStringLiteral("Failed to exchange points"));
  });
  on<CancelBonus>([this](CancelBonus) {
    return _unavailable(ReferralLoading{}, QStringLiteral("Error cancelling bonus"),
                        QStringLiteral("Failed to cancel bonus"));
  });
  on<ClearReferralError>([this](ClearReferralError) -> QCoro::Task<> {
    // Clears whatever state is current and, unlike a refresh, starts no load.
    emit(ReferralInitial{});
    return []() -> QCoro::Task<> { co_return; }();
  });
  on<RefreshReferralData>([this](RefreshReferralData) -> QCoro::Task<> {
    // The cache goes first, so that the load added next cannot start with it still filled.
    _service->clearCache();
    add(LoadReferralDashboard{true});
    return []() -> QCoro::Task<> { co_return; }();
  });
}

// Requests this client does not have yet: progress, then the handler's error.
QCoro::Task<> ReferralBloc::_unavailable(ReferralState progress, QString logText, QString message) {
  // The texts are taken by value because they are read after a co_await, when the caller's
  // temporaries may be gone.
  const auto guard = this->guard();
  emit(std::move(progress));
  // Kept past the catch block, so the guard check and the emit happen once exception handling is
  // over.
  std::exception_ptr failure;
  try {
    co_await notOffered();
  } catch (...) {
    failure = std::current_exception();
  }
  if (guard) {
    emit(errorFor(failure, logText, message));
  }
}

QCoro::Task<> ReferralBloc::_onLoadDashboard(LoadReferralDashboard event) {
  const auto guard = this->guard();
  auto service = _service;
  // A dashboard already on show stays visible while it reloads.
  if (!std::holds_alternative<ReferralDashboardLoaded>(state())) {
    emit(ReferralLoading{});
  }
  std::exception_ptr failure;
  try {
    auto dashboard = co_await service->getDashboard(event.forceRefresh);
    // The two requests run one after the other, and a failure of either gives the error state,
    // even if the dashboard itself arrived.
    auto links = co_await service->getLinks();
    if (guard) {
      emit(ReferralDashboardLoaded{std::move(dashboard), std::move(links)});
    }
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (guard) {
    emit(errorFor(failure, QStringLiteral("Error loading dashboard"), QStringLiteral("Failed to load referral data")));
  }
}

QCoro::Task<> ReferralBloc::_onLoadLinks(LoadReferralLinks) {
  const auto guard = this->guard();
  auto service = _service;
  try {
    auto links = co_await service->getLinks();
    if (!guard) {
      co_return;
    }
    // The links are merged into the dashboard shown now, after the wait; under another state they
    // are dropped.
    if (const auto* shown = std::get_if<ReferralDashboardLoaded>(&state())) {
      emit(ReferralDashboardLoaded{shown->dashboard, std::move(links)});
    }
  } catch (...) {
    // The dashboard stays as it is.
    failure::ignore(QStringLiteral("Loading the referral links"));
  }
}

QCoro::Task<> ReferralBloc::_onLoadBonuses(LoadAvailableBonuses) {
  const auto guard = this->guard();
  auto service = _service;
  emit(ReferralLoading{});
  std::exception_ptr failure;
  try {
    auto bonuses = co_await service->getAvailableBonuses();
    // The balance comes from the dashboard, without forcing a refresh; if this request fails, the
    // bonuses fetched above are not shown.
    const auto dashboard = co_await service->getDashboard(false);
    if (guard) {
      emit(AvailableBonusesLoaded{std::move(bonuses), dashboard.points_balance});
    }
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (guard) {
    emit(errorFor(failure, QStringLiteral("Error loading bonuses"), QStringLiteral("Failed to load bonuses")));
  }
}

QCoro::Task<> ReferralBloc::_onLoadQueue(LoadBonusQueue) {
  // No loading state is emitted here: the previous state stays until the queue or an error
  // arrives.
  const auto guard = this->guard();
  auto service = _service;
  std::exception_ptr failure;
  try {
    auto items = co_await service->getBonusQueue();
    if (guard) {
      emit(BonusQueueLoaded{std::move(items)});
    }
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (guard) {
    emit(errorFor(failure, QStringLiteral("Error loading bonus queue"), QStringLiteral("Failed to load bonus queue")));
  }
}

}  // namespace zelk::referral

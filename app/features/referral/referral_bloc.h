#pragma once

#include "app/features/referral/referral_service.h"
#include "foundation/bloc/bloc.h"

#include <memory>
#include <optional>
#include <variant>

namespace zelk::referral {

// The first state, and the state after an error is cleared.
struct ReferralInitial {
  bool operator==(const ReferralInitial&) const = default;
};
// A request runs.
struct ReferralLoading {
  bool operator==(const ReferralLoading&) const = default;
};
struct ReferralDashboardLoaded {
  ReferralDashboard dashboard;
  std::optional<ReferralLinks> links;
  bool operator==(const ReferralDashboardLoaded&) const = default;
};
struct AvailableBonusesLoaded {
  QList<AvailableBonus> bonuses;
  int balance = 0;
  bool operator==(const AvailableBonusesLoaded&) const = default;
};
struct BonusQueueLoaded {
  QList<BonusQueueItem> items;
  bool operator==(const BonusQueueLoaded&) const = default;
};
// A page of the points history; nothing produces it while the backend offers no history.
struct TransactionHistoryLoaded {
  QList<PointsTransaction> transactions;
  bool hasMore = false;
  bool operator==(const TransactionHistoryLoaded&) const = default;
};
// An exchange of points for a bonus runs.
struct ExchangeInProgress {
  bool operator==(const ExchangeInProgress&) const = default;
};
struct ReferralError {
  QString message;
  std::optional<QString> code;
  bool operator==(const ReferralError&) const = default;
};
using ReferralState = std::variant<ReferralInitial, ReferralLoading, ReferralDashboardLoaded, AvailableBonusesLoaded,
                                   BonusQueueLoaded, TransactionHistoryLoaded, ExchangeInProgress, ReferralError>;

struct LoadReferralDashboard {
  bool forceRefresh = true;
  bool operator==(const LoadReferralDashboard&) const = default;
};
struct LoadReferralLinks {
  bool operator==(const LoadReferralLinks&) const = default;
};
struct LoadAvailableBonuses {
  bool operator==(const LoadAvailableBonuses&) const = default;
};
struct LoadTransactionHistory {
  bool operator==(const LoadTransactionHistory&) const = default;
};
struct LoadMoreTransactions {
  bool operator==(const LoadMoreTransactions&) const = default;
};
struct LoadReferralsList {
  bool operator==(const LoadReferralsList&) const = default;
};
struct LoadBonusQueue {
  bool operator==(const LoadBonusQueue&) const = default;
};
struct ExchangePointsForBonus {
  bool operator==(const ExchangePointsForBonus&) const = default;
};
struct CancelBonus {
  bool operator==(const CancelBonus&) const = default;
};
struct ClearReferralError {
  bool operator==(const ClearReferralError&) const = default;
};
struct RefreshReferralData {
  bool operator==(const RefreshReferralData&) const = default;
};
using ReferralEvent = std::variant<LoadReferralDashboard, LoadReferralLinks, LoadAvailableBonuses,
                                   LoadTransactionHistory, LoadMoreTransactions, LoadReferralsList, LoadBonusQueue,
                                   ExchangePointsForBonus, CancelBonus, ClearReferralError, RefreshReferralData>;

// The referral programme's screens' state. A backend error becomes ReferralError with its own
// message and code; any other failure is logged and becomes the handler's own message.
// History, the list of invited users, exchanges and cancellations have no backend request
// yet: they show their progress state and then end in their error.
class ReferralBloc : public bloc::Bloc<ReferralEvent, ReferralState> {
 public:
  explicit ReferralBloc(std::shared_ptr<ReferralService> service);

 private:
  QCoro::Task<> _onLoadDashboard(LoadReferralDashboard event);
  QCoro::Task<> _onLoadLinks(LoadReferralLinks event);
  QCoro::Task<> _onLoadBonuses(LoadAvailableBonuses event);
  QCoro::Task<> _onLoadQueue(LoadBonusQueue event);
  QCoro::Task<> _unavailable(ReferralState progress, QString logText, QString message);

  std::shared_ptr<ReferralService> _service;
};

}  // namespace zelk::referral

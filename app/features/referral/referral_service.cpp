/*
 * Fetches the referral records through the API object and keeps the dashboard and the links in a
 * state block shared with the running requests. The public methods hand that block to free
 * coroutines, which answer from the cache or ask the backend, convert the JSON and store the
 * result. Failures are logged here and then passed on with their original type, except that a
 * cached dashboard takes the place of a failed request.
 */
#include "app/features/referral/referral_service.h"

#include "app/core/api/api_exception.h"
#include "app/core/services/logger.h"

#include <exception>

namespace zelk::referral {

// The coroutines hold this block by shared pointer, so a request still running when the service is
// destroyed keeps valid data to write to.
struct ReferralService::State {
  std::shared_ptr<api::ReferralApiMixin> api;
  time::Clock* clock;
  std::optional<ReferralDashboard> dashboard;
  QDateTime dashboardRequestedAt;
  std::optional<ReferralLinks> links;
};

namespace {
using State = ReferralService::State;

QCoro::Task<ReferralDashboard> fetchDashboard(std::shared_ptr<State> state, bool forceRefresh) {
  // Taken before the request, so the time spent waiting counts towards the lifetime: an answer
  // that takes 5 s is served from the cache for 55 s more.
  const QDateTime requestedAt = state->clock->now();
  // A wall clock set back counts as stale rather than keeping the dashboard indefinitely.
  const qint64 age = state->dashboardRequestedAt.msecsTo(requestedAt);
  // After clearCache the stored time is invalid and the age comes out as 0, which looks fresh, so
  // the check for a stored dashboard is needed as well.
  if (!forceRefresh && state->dashboard && age >= 0 && age < ReferralService::kDashboardLifetime.count()) {
    co_return *state->dashboard;
  }
  std::exception_ptr failure;
  try {
    const auto json = co_await state->api->getReferralDashboard();
    auto dashboard = ReferralDashboard::fromJson(json);
    // Stored after the conversion has succeeded, so an unreadable answer leaves the previous
    // dashboard and its time untouched.
    state->dashboard = dashboard;
    state->dashboardRequestedAt = requestedAt;
    co_return dashboard;
  } catch (...) {
    failure = std::current_exception();
  }
  app::Logger::error(QStringLiteral("Error fetching referral dashboard"), api::describeError(failure));
  // The stored time is not renewed here, so an expired dashboard stays expired and the next call
  // tries the backend again.
  if (state->dashboard) {
    co_return *state->dashboard;
  }
  std::rethrow_exception(failure);
}

QCoro::Task<ReferralLinks> fetchLinks(std::shared_ptr<State> state) {
  if (state->links) {
    co_return *state->links;
  }
  std::exception_ptr failure;
  try {
    const auto json = co_await state->api->getReferralLinks();
    auto links = ReferralLinks::fromJson(json);
    state->links = links;
    co_return links;
  } catch (...) {
    failure = std::current_exception();
  }
  app::Logger::error(QStringLiteral("Error fetching referral links"), api::describeError(failure));
  std::rethrow_exception(failure);
}

QCoro::Task<QList<AvailableBonus>> fetchBonuses(std::shared_ptr<State> state) {
  std::exception_ptr failure;
  try {
    const auto json = co_await state->api->getAvailableBonuses();
    QList<AvailableBonus> bonuses;
    if (!json.is_object()) {
      throw ReferralParseError("The bonuses answer is not an object");
    }
    // A missing or null list means no bonuses, while a value of another kind is an error.
    if (const auto it = json.find("bonuses"); it != json.end() && !it->is_null()) {
      if (!it->is_array()) {
        throw ReferralParseError("Referral field \"bonuses\" is not a list");
      }
      for (const auto& item : *it) {
        bonuses.append(AvailableBonus::fromJson(item));
      }
    }
    co_return bonuses;
  } catch (...) {
    failure = std::current_exception();
  }
  app::Logger::error(QStringLiteral("Error fetching available bonuses"), api::describeError(failure));
  std::rethrow_exception(failure);
}

QCoro::Task<QList<BonusQueueItem>> fetchQueue(std::shared_ptr<State> state) {
  std::exception_ptr failure;
  try {
    const auto list = co_await state->api->getReferralQueue();
    QList<BonusQueueItem> items;
    for (const auto& item : list) {
      items.append(BonusQueueItem::fromJson(item));
    }
    co_return items;
  } catch (...) {
    failure = std::current_exception();
  }
  app::Logger::error(QStringLiteral("Error fetching bonus queue"), api::describeError(failure));
  std::rethrow_exception(failure);
}
}  // namespace

ReferralService::ReferralService(std::shared_ptr<api::ReferralApiMixin> api, time::Clock& clock)
    : _state(std::make_shared<State>()) {
  // The clock is kept as a plain pointer, so it must outlive the service and its running requests.
  _state->api = std::move(api);
  _state->clock = &clock;
}

QCoro::Task<ReferralDashboard> ReferralService::getDashboard(bool forceRefresh) {
  return fetchDashboard(_state, forceRefresh);
}

QCoro::Task<ReferralLinks> ReferralService::getLinks() { return fetchLinks(_state); }

QCoro::Task<QList<AvailableBonus>> ReferralService::getAvailableBonuses() { return fetchBonuses(_state); }

QCoro::Task<QList<BonusQueueItem>> ReferralService::getBonusQueue() { return fetchQueue(_state); }

void ReferralService::clearCache() {
  _state->dashboard.reset();
  _state->dashboardRequestedAt = QDateTime();
  _state->links.reset();
}

}  // namespace zelk::referral

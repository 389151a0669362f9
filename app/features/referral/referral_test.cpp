/*
 * Exercises the records, the service and the bloc together against a local test backend. The
 * fixture starts the backend, signs in and gives the service a clock that the tests move by hand.
 * Tests set the answers for a path, run a service task or add a bloc event, and then compare
 * results, request counts, recorded states and log lines. Request counts are how they tell a
 * cached answer from a fetched one.
 */
#include "app/features/referral/referral_bloc.h"

#include "app/core/services/logger.h"
#include "testing/support/backend_fixture.h"

#include <gtest/gtest.h>

namespace zelk::referral {
namespace {

using namespace std::chrono_literals;

// The fraction in total_earned is there to show truncation to 300. The next bonus and the recent
// transactions are left out to show that both are optional.
const Json kDashboard = Json::parse(R"({"referral_code": "REF-1", "points_balance": 120, "total_earned": 300.7,
  "total_redeemed": 180, "total_referrals": 3, "active_referrals": 2, "pending_bonuses": 1})");
const Json kLinks = Json::parse(R"({"referral_code": "REF-1", "telegram_link": "https://t.example/r",
  "web_link": "https://zelk.test/r/REF-1", "deep_link": "vevidad://referral?code=REF-1"})");

class ReferralTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString error = _fixture.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    _fixture.signIn(QStringLiteral("ZELK-DEMO-PREM-0001"));
    _service = std::make_shared<ReferralService>(_fixture.client, _fixture.clock);
    app::Logger::setSink([this](const QString& line) { _log.append(line); });
  }
  // The sink captures this fixture, so it is removed before the log list it writes to is
  // destroyed.
  void TearDown() override { app::Logger::setSink({}); }

  // Sets a fixed body with status 200 for a path. BonusesAndQueue passes 1 as times because it
  // gives the same path a second, different answer later.
  void answer(const char* path, const Json& body, int times = -1) {
    _fixture.backend.injectFault({{"path", path}, {"status", 200}, {"json", body}, {"times", times}});
  }
  void serveDashboardAndLinks() {
    answer("/api/v1/referral/dashboard", {{"success", true}, {"data", kDashboard}});
    answer("/api/v1/referral/links", kLinks);
  }
  [[nodiscard]] int requests(const char* path) { return _fixture.requestCount(path); }

  // Listening starts after construction, so the recorded states begin with the first change and do
  // not hold the initial state.
  ReferralBloc& makeBloc() {
    _bloc = std::make_unique<ReferralBloc>(_service);
    _subscription = _bloc->listen([this](const ReferralState& s) { _states.push_back(s); });
    return *_bloc;
  }
  // Looks at the type of the current state and not at its history. If the state already has that
  // type it succeeds at once, so a repeated load has to be awaited by a request count or by its
  // content.
  template <class S>
  [[nodiscard]] bool waitFor() {
    return testing::waitUntil([&] { return std::holds_alternative<S>(_bloc->state()); });
  }
  [[nodiscard]] bool logged(const QString& text) const {
    return std::any_of(_log.begin(), _log.end(), [&](const QString& line) { return line.contains(text); });
  }

  // Declared first and therefore destroyed last: the service points to this fixture's clock, and
  // the bloc holds the service.
  testing::BackendFixture _fixture;
  std::shared_ptr<ReferralService> _service;
  std::unique_ptr<ReferralBloc> _bloc;
  async::Subscription _subscription;
  std::vector<ReferralState> _states;
  QStringList _log;
};

TEST_F(ReferralTest, DashboardIsCachedForAMinute) {
  serveDashboardAndLinks();
  const auto first = testing::runTask(_service->getDashboard());
  EXPECT_EQ(first.points_balance, 120);
  EXPECT_EQ(first.total_earned, 300);
  EXPECT_TRUE(first.recent_transactions.isEmpty());
  EXPECT_FALSE(first.next_bonus);
  // The age is now 59,000 ms, below the limit of 60,000, so the cached dashboard is returned and
  // the count stays at 1.
  _fixture.clock.advance(59s);
  EXPECT_EQ(testing::runTask(_service->getDashboard()), first);
  EXPECT_EQ(requests("/api/v1/referral/dashboard"), 1);
  // At exactly 60,000 ms the dashboard is no longer fresh, because the limit itself is excluded.
  // The forced call after it skips the age check, which makes three requests.
  _fixture.clock.advance(1s);
  (void)testing::runTask(_service->getDashboard());
  EXPECT_EQ(requests("/api/v1/referral/dashboard"), 2);
  (void)testing::runTask(_service->getDashboard(true));
  EXPECT_EQ(requests("/api/v1/referral/dashboard"), 3);

  // A failing request falls back on the cached dashboard, however old, even when forced.
  _fixture.backend.reset();
  _fixture.signIn(QStringLiteral("ZELK-DEMO-PREM-0001"));
  // The request itself succeeds, but the record lacks points_balance, so the failure comes from
  // reading the answer.
  answer("/api/v1/referral/dashboard", {{"success", true}, {"data", {{"referral_code", "REF-1"}}}});
  _fixture.clock.advance(600s);
  EXPECT_EQ(testing::runTask(_service->getDashboard(true)), first);
  EXPECT_TRUE(logged("Error fetching referral dashboard"));

  // Without a cached one the failure reaches the caller.
  _service->clearCache();
  // The exception keeps its type on the way through the service's logging and rethrowing.
  EXPECT_THROW((void)testing::runTask(_service->getDashboard()), ReferralParseError);
}

TEST_F(ReferralTest, RecordsReadNestedValues) {
  Json dashboard = kDashboard;
  dashboard["next_bonus"] = Json::parse(R"({"id": "b1", "tier": 2, "tier_name": "Premium", "duration_months": 1,
    "points_cost": 100, "status": "pending", "created_at": "2026-01-01T10:00:00Z", "activated_at": null})");
  // The description is left out here, while activated_at above is an explicit null. Both must read
  // as no value.
  dashboard["recent_transactions"] = Json::parse(R"([{"id": "t1", "points_amount": 50, "transaction_type": "earn",
    "balance_after": 120, "created_at": "2026-01-02T10:00:00.000Z"}])");
  const auto read = ReferralDashboard::fromJson(dashboard);
  ASSERT_TRUE(read.next_bonus);
  EXPECT_EQ(read.next_bonus->tier_name, "Premium");
  EXPECT_FALSE(read.next_bonus->activated_at);
  ASSERT_EQ(read.recent_transactions.size(), 1);
  EXPECT_FALSE(read.recent_transactions[0].description);
  // The dates are written with milliseconds although the first one had none in the input. The
  // records still compare equal, since the times are the same.
  EXPECT_EQ(ReferralDashboard::fromJson(read.toJson()), read);

  Json badDate = dashboard;
  // The error sits in a nested record and must still fail the dashboard around it.
  badDate["next_bonus"]["created_at"] = "yesterday";
  EXPECT_THROW((void)ReferralDashboard::fromJson(badDate), ReferralParseError);
  Json badCount = kDashboard;
  badCount["points_balance"] = "many";
  EXPECT_THROW((void)ReferralDashboard::fromJson(badCount), ReferralParseError);
  EXPECT_THROW((void)AvailableBonus::fromJson(Json::parse(
                   R"({"tier": 1, "tier_name": "B", "duration_months": 1, "points_cost": 5, "can_afford": "yes"})")),
               ReferralParseError);
  EXPECT_THROW((void)ReferralLinks::fromJson(Json::parse(R"({"referral_code": "R"})")), ReferralParseError);
}

TEST_F(ReferralTest, DashboardLoadAndRefresh) {
  serveDashboardAndLinks();
  auto& bloc = makeBloc();
  bloc.add(LoadReferralDashboard{});
  ASSERT_TRUE(waitFor<ReferralDashboardLoaded>());
  EXPECT_EQ(_states.front(), ReferralState(ReferralLoading{}));
  // The links come from a separate request and are shown as part of the same loaded state.
  EXPECT_EQ(std::get<ReferralDashboardLoaded>(bloc.state()).links->web_link, "https://zelk.test/r/REF-1");

  // A second load while shown replaces it without a loading state.
  _states.clear();
  // The event forces a refresh by default, so a second dashboard request goes out although the
  // clock has not moved. The links do not expire and are not requested again.
  bloc.add(LoadReferralDashboard{});
  ASSERT_TRUE(testing::waitUntil([&] { return requests("/api/v1/referral/dashboard") == 2; }));
  (void)testing::waitUntil([] { return false; }, 100ms);
  for (const auto& state : _states) {
    EXPECT_FALSE(std::holds_alternative<ReferralLoading>(state));
  }
  EXPECT_EQ(requests("/api/v1/referral/links"), 1);

  // Refresh empties both caches.
  bloc.add(RefreshReferralData{});
  // A second links request proves that the cache was emptied, because nothing else makes the
  // service ask for them again.
  ASSERT_TRUE(testing::waitUntil([&] { return requests("/api/v1/referral/links") == 2; }));
  ASSERT_TRUE(waitFor<ReferralDashboardLoaded>());
  EXPECT_EQ(requests("/api/v1/referral/dashboard"), 3);
}

TEST_F(ReferralTest, LinksWithoutADashboardChangeNothing) {
  answer("/api/v1/referral/links", kLinks);
  auto& bloc = makeBloc();
  bloc.add(LoadReferralLinks{});
  ASSERT_TRUE(testing::waitUntil([&] { return requests("/api/v1/referral/links") == 1; }));
  (void)testing::waitUntil([] { return false; }, 100ms);
  // Links are shown as part of a loaded dashboard. Without one no state is emitted, yet the
  // service has cached them for later. The short wait before this gives an unwanted state time to
  // appear.
  EXPECT_TRUE(_states.empty());
  // Cached: no second request.
  EXPECT_EQ(testing::runTask(_service->getLinks()).deep_link, "vevidad://referral?code=REF-1");
  EXPECT_EQ(requests("/api/v1/referral/links"), 1);
}

TEST_F(ReferralTest, FailuresBecomeErrorStates) {
  // The stand-in's own dashboard lacks required fields: the handler's message, logged.
  auto& bloc = makeBloc();
  bloc.add(LoadReferralDashboard{});
  ASSERT_TRUE(waitFor<ReferralError>());
  EXPECT_EQ(bloc.state(), ReferralState(ReferralError{"Failed to load referral data", std::nullopt}));
  EXPECT_TRUE(logged("Error loading dashboard"));

  // A backend refusal keeps its own message and code, unlogged by the holder.
  _fixture.backend.injectFault({{"path", "/api/v1/referral/queue"},
                                {"status", 404},
                                {"json", {{"success", false}, {"error", "No queue"}, {"code", "not_found"}}}});
  // Emptied so that the check below sees lines from the queue request alone.
  _log.clear();
  bloc.add(LoadBonusQueue{});
  ASSERT_TRUE(testing::waitUntil([&] { return _states.size() >= 3; }));
  const auto* error = std::get_if<ReferralError>(&bloc.state());
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->code.has_value());
  // The service still logs its own line for the failed request. This checks that the bloc adds
  // none of its own for a backend refusal.
  EXPECT_FALSE(logged("Error loading bonus queue"));

  bloc.add(ClearReferralError{});
  // Checked without waiting, so the event must have taken effect by the time add returns.
  EXPECT_EQ(bloc.state(), ReferralState(ReferralInitial{}));

  bloc.add(ExchangePointsForBonus{});
  ASSERT_TRUE(waitFor<ReferralError>());
  // The exchange ends in an error, so its progress state has to be looked for among the recorded
  // states.
  EXPECT_TRUE(std::find(_states.begin(), _states.end(), ReferralState(ExchangeInProgress{})) != _states.end());
  EXPECT_EQ(bloc.state(), ReferralState(ReferralError{"Failed to exchange points", std::nullopt}));
  // More history only loads from a history page that allows it.
  const auto before = _states.size();
  bloc.add(LoadMoreTransactions{});
  EXPECT_EQ(_states.size(), before);
}

TEST_F(ReferralTest, BonusesAndQueue) {
  serveDashboardAndLinks();
  // An answer without a bonuses key must give an empty list and no error.
  answer("/api/v1/referral/bonuses", {{"success", true}, {"data", Json::object()}}, 1);
  auto& bloc = makeBloc();
  bloc.add(LoadAvailableBonuses{});
  ASSERT_TRUE(waitFor<AvailableBonusesLoaded>());
  // The 120 is points_balance from the dashboard, which the bonus load also fetches.
  EXPECT_EQ(bloc.state(), ReferralState(AvailableBonusesLoaded{{}, 120}));

  answer("/api/v1/referral/bonuses", {{"success", true}, {"data", {{"bonuses", Json::parse(R"([
    {"tier": 2, "tier_name": "Premium", "duration_months": 1, "points_cost": 100, "can_afford": true}])")}}}},
         1);
  bloc.add(LoadAvailableBonuses{});
  // The earlier empty list has the same state type, so the wait asks for one entry to be sure that
  // the second answer has arrived.
  ASSERT_TRUE(testing::waitUntil([&] {
    const auto* loaded = std::get_if<AvailableBonusesLoaded>(&bloc.state());
    return loaded != nullptr && loaded->bonuses.size() == 1;
  }));
  // The dashboard for the balance came from the cache.
  EXPECT_EQ(requests("/api/v1/referral/dashboard"), 1);

  answer("/api/v1/referral/queue", {{"data", Json::parse(R"([{"id": "q1", "tier": 2, "tier_name": "Premium",
    "duration_months": 1, "points_cost": 100, "status": "pending", "created_at": "2026-01-01T00:00:00Z"}])")}});
  bloc.add(LoadBonusQueue{});
  ASSERT_TRUE(waitFor<BonusQueueLoaded>());
  // Stops the test on a wrong size, since the next line reads the first entry.
  ASSERT_EQ(std::get<BonusQueueLoaded>(bloc.state()).items.size(), 1);
  EXPECT_EQ(std::get<BonusQueueLoaded>(bloc.state()).items[0].id, "q1");
}

}  // namespace
}  // namespace zelk::referral

/*
 * Runs ServerService against the fixture's backend, with a clock that the tests move by hand. The
 * number of requests tells whether a list came from the cache or the network, and comparing
 * pointers tells whether two callers got the same list or separate copies. Latencies are random,
 * so tests either compare sorted ids or script the draws to check exact figures.
 */
#include "app/features/servers/server_service.h"

#include "testing/support/backend_fixture.h"

#include <gtest/gtest.h>

#include <QCoroTask>

#include <algorithm>

namespace zelk::servers {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Draws the given values in turn, over and over.
class SequenceRandom final : public RandomSource {
 public:
  // The list must not be empty, because its size is the divisor when the next value is picked.
  explicit SequenceRandom(std::vector<int> values) : _values(std::move(values)) {}
  int nextInt(int bound) override {
    const int value = _values[_next++ % _values.size()];
    // Held below the bound as a real source would be: 129 drawn with a bound of 30 gives 29.
    return std::min(value, bound - 1);
  }

 private:
  std::vector<int> _values;
  size_t _next = 0;
};

// A QCoro::Task starts running when it is called, so calling this already sends the request. Both
// pointers must stay valid until the task ends.
QCoro::Task<> loadInto(ServerService* service, std::optional<ServerList>* out) {
  *out = co_await service->getServers();
}

QStringList idsOf(const ServerList& list) {
  QStringList ids;
  for (const auto& server : *list) {
    ids.append(server.id);
  }
  return ids;
}

// ASSERT_TRUE leaves only this helper on a null list; the calling test carries on.
void expectDeliverable(const ServerList& list) {
  ASSERT_TRUE(list);
  int previous = 0;
  for (const auto& server : *list) {
    EXPECT_GE(server.latency, 20);
    EXPECT_LE(server.latency, 149);
    EXPECT_GE(server.latency, previous) << "not sorted by latency";
    previous = server.latency;
    EXPECT_NE(server.id, ServerService::kHiddenServerId);
  }
}

class ServerServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString error = _fixture.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    _fixture.signIn(QStringLiteral("ZELK-DEMO-PREM-0001"));
    _fixture.backend.reset();
    _fixture.signIn(QStringLiteral("ZELK-DEMO-PREM-0001"));
  }

  [[nodiscard]] ServerList load(ServerService& service, bool torOnly = false) {
    return testing::runTask(service.getServers(torOnly));
  }
  // Counts requests of both kinds together, since they go to one path.
  [[nodiscard]] int serverRequests() { return _fixture.requestCount(QStringLiteral("/api/v1/servers")); }

  testing::BackendFixture _fixture;
};

TEST_F(ServerServiceTest, CachesForLessThanThreeHundredSeconds) {
  ServerService service(_fixture.client, std::make_shared<DefaultRandomSource>(), _fixture.clock);

  const ServerList first = load(service);
  expectDeliverable(first);
  EXPECT_EQ(serverRequests(), 1);
  // Sorted by id because the delivered order depends on the random latencies.
  QStringList sortedIds = idsOf(first);
  sortedIds.sort();
  EXPECT_EQ(sortedIds, (QStringList{"worker-fra-001", "worker-nyc-001"}));

  // One millisecond short of the lifetime, the last moment the entry is fresh.
  _fixture.clock.advance(299s + 999ms);
  const ServerList cached = load(service);
  expectDeliverable(cached);
  EXPECT_EQ(serverRequests(), 1);
  // A cached delivery is a new copy, so new figures never reach a list that was handed out before.
  EXPECT_NE(cached.get(), first.get());
  QStringList cachedIds = idsOf(cached);
  cachedIds.sort();
  EXPECT_EQ(cachedIds, sortedIds);
  // The delivered copies draw new figures; the first delivery is left as it was.
  const ServerList again = load(service);
  EXPECT_EQ(serverRequests(), 1);
  // Checked again after two more deliveries, to show that the first list is still sorted and in
  // range.
  expectDeliverable(first);

  _fixture.clock.advance(1ms);  // exactly 300 s old: stale
  const ServerList refetched = load(service);
  expectDeliverable(refetched);
  EXPECT_EQ(serverRequests(), 2);

  // The entry is fresh at this point, so only the clearing can explain the third request.
  service.clearCache();
  (void)load(service);
  EXPECT_EQ(serverRequests(), 3);

  // The wall clock set back: the entry is not trusted.
  _fixture.clock.setNow(_fixture.clock.now().addSecs(-3600));
  (void)load(service);
  EXPECT_EQ(serverRequests(), 4);
}

TEST_F(ServerServiceTest, ConcurrentLoadsShareOneRequestAndOneList) {
  ServerService service(_fixture.client, std::make_shared<DefaultRandomSource>(), _fixture.clock);
  std::optional<ServerList> a;
  std::optional<ServerList> b;
  // Both tasks start before the event loop is run, so the second finds the request of the first
  // still open.
  auto first = loadInto(&service, &a);
  auto second = loadInto(&service, &b);
  ASSERT_TRUE(testing::waitUntil([&] { return a && b; }));
  // The same pointer: a joined caller gets the very list the first caller gets, with no draw of
  // its own.
  EXPECT_EQ(a->get(), b->get());
  EXPECT_EQ(serverRequests(), 1);
  expectDeliverable(*a);
}

TEST_F(ServerServiceTest, TorOnlyAsksWithTheFilterAndKeepsTorServers) {
  ServerService service(_fixture.client, std::make_shared<DefaultRandomSource>(), _fixture.clock);
  const ServerList tor = load(service, true);
  // The other server of the full list is missing here because it lacks the tor capability.
  EXPECT_EQ(idsOf(tor), QStringList{"worker-fra-001"});
  const auto requests = _fixture.backend.requestsTo("/api/v1/servers");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["query"], Json::parse(R"([["capabilities", "tor"]])"));
  // The two kinds are cached apart.
  (void)load(service);
  EXPECT_EQ(serverRequests(), 2);
}

TEST_F(ServerServiceTest, EmptyAnswerGivesTheBuiltInServersAsDrawnAndIsNotCached) {
  _fixture.backend.injectFault({{"path", "/api/v1/servers"},
                                {"status", 200},
                                {"json", {{"success", true}, {"data", {{"servers", Json::array()}}}}},
                                {"times", 2}});
  // The draws 3 and 7 give 20 + 3 = 23 for Singapore and 140 + 7 = 147 for Germany. Any further
  // draw for the delivery would change these figures.
  ServerService service(_fixture.client, std::make_shared<SequenceRandom>(std::vector<int>{3, 7}), _fixture.clock);
  const ServerList list = load(service);
  ASSERT_EQ(idsOf(list), (QStringList{"sg-1", "de-1"}));
  EXPECT_EQ((*list)[0].latency, 23);
  EXPECT_EQ((*list)[1].latency, 147);
  EXPECT_EQ((*list)[0].countryCode, "SG");
  EXPECT_TRUE((*list)[0].highPerformance);
  EXPECT_EQ((*list)[0].region, "ap-southeast-1");
  EXPECT_EQ((*list)[1].city, "Frankfurt");
  EXPECT_EQ((*list)[1].performanceScore, 87.0);
  EXPECT_EQ((*list)[1].tcpPingPort, 443);
  EXPECT_FALSE((*list)[1].publicIp.has_value());
  (void)load(service);
  // The second load asks again although no time has passed, so the empty answer was not stored.
  EXPECT_EQ(serverRequests(), 2);
}

TEST_F(ServerServiceTest, FailedRequestFallsBackWithoutCaching) {
  // One malformed record fails the whole answer.
  _fixture.backend.injectFault(
      {{"path", "/api/v1/servers"},
       {"status", 200},
       {"times", -1},
       {"json", {{"success", true}, {"data", {{"servers", Json::parse(R"([{"id": "x-1"}])")}}}}}});
  // Built-in draws 0 and 0 (sg 20, de 140); the caller's copy then draws 129 and 5.
  ServerService service(_fixture.client, std::make_shared<SequenceRandom>(std::vector<int>{0, 0, 129, 5}),
                        _fixture.clock);
  // The caller starts the request and the joiner waits for it; the two receive different lists
  // when it fails.
  std::optional<ServerList> caller;
  std::optional<ServerList> joiner;
  auto first = loadInto(&service, &caller);
  auto second = loadInto(&service, &joiner);
  ASSERT_TRUE(testing::waitUntil([&] { return caller && joiner; }));

  // The joiner sees the built-in pair exactly as drawn.
  ASSERT_EQ(idsOf(*joiner), (QStringList{"sg-1", "de-1"}));
  EXPECT_EQ((**joiner)[0].latency, 20);
  EXPECT_EQ((**joiner)[1].latency, 140);
  // The caller's draws give Singapore 20 + 129 = 149 and Germany 20 + 5 = 25, so the sort puts
  // Germany first.
  ASSERT_EQ(idsOf(*caller), (QStringList{"de-1", "sg-1"}));
  EXPECT_EQ((**caller)[0].latency, 25);
  EXPECT_EQ((**caller)[1].latency, 149);
  EXPECT_EQ(serverRequests(), 1);

  (void)load(service);
  // A new request shows that the fallback did not enter the cache.
  EXPECT_EQ(serverRequests(), 2);
}

TEST_F(ServerServiceTest, StaleListStandsInWhenTheBackendFails) {
  ServerService service(_fixture.client, std::make_shared<DefaultRandomSource>(), _fixture.clock);
  QStringList fetched = idsOf(load(service));
  fetched.sort();
  // Past the lifetime, so the next load has to ask, while the old entry is still there to fall
  // back on.
  _fixture.clock.advance(301s);
  _fixture.backend.injectFault(
      {{"path", "/api/v1/servers"}, {"status", 404}, {"times", -1}, {"json", {{"success", false}, {"error", "gone"}}}});
  QStringList fallback = idsOf(load(service));
  fallback.sort();
  // The ids are those fetched earlier, not sg-1 and de-1, so the stale list goes before the
  // built-in one.
  EXPECT_EQ(fallback, fetched);
  EXPECT_EQ(serverRequests(), 2);
}

}  // namespace
}  // namespace zelk::servers

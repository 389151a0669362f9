#include "app/features/tor/tor_exit_ip_service.h"

#include "testing/fake_ip_lookup/fake_http_server.h"
#include "testing/support/task_helpers.h"

#include <gtest/gtest.h>

namespace zelk::tor {
namespace {

using namespace std::chrono_literals;
using zelk::testing::FakeHttpServer;
using zelk::testing::runTask;

using Reply = FakeHttpServer::Reply;

Reply json(const char* body, int status = 200) { return Reply{status, QByteArray(body), "application/json", false}; }

class TorExitIpServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock.setNow(QDateTime(QDate(2026, 5, 1), QTime(10, 0)));
    TorExitIpService::Settings settings;
    settings.torCheckOrigin = settings.ipEchoOrigin = settings.ipInfoOrigin = settings.geoIpOrigin = lookups.baseUrl();
    settings.torCheckTimeout = 300ms;
    settings.lookupTimeout = 300ms;
    service = std::make_unique<TorExitIpService>(settings, clock);
    sub = service->ipStream().listen([this](const TorExitIpInfo& info) { delivered.push_back(info); });
  }

  void TearDown() override { service->dispose(); }

  void script(const Reply& torCheck, const Reply& echo, const Reply& info, const Reply& geo,
              const QString& ip = QStringLiteral("198.51.100.23")) {
    lookups.clearReplies();
    lookups.setReply(QStringLiteral("/api/ip"), torCheck);
    lookups.setReply(QStringLiteral("/?format=json"), echo);
    lookups.setReply(QStringLiteral("/%1/json").arg(ip), info);
    lookups.setReply(QStringLiteral("/json/%1?fields=status,country,countryCode,city").arg(ip), geo);
  }

  FakeHttpServer lookups;
  time::VirtualClock clock;
  std::unique_ptr<TorExitIpService> service;
  std::vector<TorExitIpInfo> delivered;
  async::Subscription sub;
};

TEST_F(TorExitIpServiceTest, LookupFallBacks) {
  const auto notFound = Reply{404, "", "text/plain", false};
  const auto geoOk = json(R"({"status":"success","country":"Netherlands","countryCode":"NL","city":"Amsterdam"})");
  struct Case {
    const char* name;
    Reply torCheck;
    Reply echo;
    Reply info;
    Reply geo;
    std::optional<TorExitIpInfo> expected;
  };
  const QString ip = QStringLiteral("198.51.100.23");
  const auto now = QDateTime(QDate(2026, 5, 1), QTime(10, 0));
  const auto result = [&](std::optional<QString> country, std::optional<QString> code, std::optional<QString> city) {
    return std::optional<TorExitIpInfo>(TorExitIpInfo{ip, country, code, city, now, false});
  };
  const std::vector<Case> cases = {
      {"tor check answers", json(R"({"IsTor":true,"IP":" 198.51.100.23 "})"), notFound,
       json(R"({"city":"Utrecht","country":"NL"})"), geoOk, result("NL", "NL", "Amsterdam")},
      {"blank tor address falls through to the echo", json(R"({"IsTor":true,"IP":"   "})"),
       json(R"({"ip":"198.51.100.23"})"), json(R"({"city":"Utrecht","country":"NL"})"), geoOk,
       result("NL", "NL", "Amsterdam")},
      {"a mistyped IsTor fails that lookup", json(R"({"IsTor":"yes","IP":"203.0.113.1"})"),
       json(R"({"ip":"198.51.100.23"})"), notFound, geoOk, result("NL", "NL", "Amsterdam")},
      {"an address that is no IP literal is not used", json(R"({"IP":"../admin"})"), json(R"({"ip":"198.51.100.23"})"),
       notFound, notFound, result(std::nullopt, std::nullopt, std::nullopt)},
      {"geo refusal keeps the info city and code", json(R"({"IP":"198.51.100.23"})"), notFound,
       json(R"({"city":"Utrecht","country":"NL"})"), json(R"({"status":"fail","country":"X","city":"Y"})"),
       result("NL", "NL", "Utrecht")},
      {"geo success with an empty city keeps the info city", json(R"({"IP":"198.51.100.23"})"), notFound,
       json(R"({"city":"Utrecht","country":"NL"})"),
       json(R"({"status":"success","country":"Netherlands","countryCode":"NL","city":""})"),
       result("NL", "NL", "Utrecht")},
      {"geo success without a code gives the country name", json(R"({"IP":"198.51.100.23"})"), notFound,
       json(R"({"city":"Utrecht","country":"NL"})"), json(R"({"status":"success","country":"Netherlands"})"),
       result("Netherlands", std::nullopt, "Utrecht")},
      {"a hanging tor check times out to the echo", Reply{200, "", "application/json", true},
       json(R"({"ip":"198.51.100.23"})"), notFound, notFound, result(std::nullopt, std::nullopt, std::nullopt)},
  };
  for (const auto& c : cases) {
    script(c.torCheck, c.echo, c.info, c.geo);
    delivered.clear();
    service->clearLastInfo();
    const auto info = runTask(service->checkExitIp());
    EXPECT_EQ(info, c.expected) << c.name;
    ASSERT_EQ(delivered.size(), 1u) << c.name;
    EXPECT_EQ(delivered[0], *c.expected) << c.name;
  }
  const auto& last = lookups.requests().last();
  EXPECT_EQ(last.headers.value("user-agent"), QByteArray("VeviDAD/1.0"));
}

TEST_F(TorExitIpServiceTest, NoAddressGivesThePreviousInfoAndSendsNothing) {
  const auto notFound = Reply{404, "", "text/plain", false};
  script(json(R"({"IP":"198.51.100.23"})"), notFound, notFound, notFound);
  const auto first = runTask(service->checkExitIp());
  ASSERT_TRUE(first.has_value());
  delivered.clear();

  script(Reply{500, "", "text/plain", false}, json("not json"), notFound, notFound);
  EXPECT_EQ(runTask(service->checkExitIp()), first);
  service->clearLastInfo();
  EXPECT_EQ(runTask(service->checkExitIp()), std::nullopt);
  EXPECT_TRUE(delivered.empty());
}

TEST_F(TorExitIpServiceTest, AnOverlappingCheckReturnsTheLastInfoAtOnce) {
  const auto notFound = Reply{404, "", "text/plain", false};
  script(json(R"({"IP":"198.51.100.23"})"), notFound, notFound, notFound);
  const auto first = runTask(service->checkExitIp());
  script(Reply{200, "", "application/json", true}, notFound, notFound, notFound);
  std::optional<std::optional<TorExitIpInfo>> slow;
  auto running = [](TorExitIpService* s, std::optional<std::optional<TorExitIpInfo>>* out) -> QCoro::Task<> {
    *out = co_await s->checkExitIp();
  }(service.get(), &slow);
  ASSERT_TRUE(service->isChecking());
  EXPECT_EQ(runTask(service->checkExitIp()), first);
  ASSERT_TRUE(zelk::testing::waitUntil([&] { return slow.has_value(); }));
  EXPECT_FALSE(service->isChecking());
}

TEST_F(TorExitIpServiceTest, PeriodicChecksKeepOneTimer) {
  const auto notFound = Reply{404, "", "text/plain", false};
  script(json(R"({"IP":"198.51.100.23"})"), notFound, notFound, notFound);
  const int before = clock.pendingTimerCount();
  service->startPeriodicChecks();
  service->startPeriodicChecks();
  EXPECT_EQ(clock.pendingTimerCount(), before + 1);
  clock.advance(29s);
  EXPECT_TRUE(lookups.requests().isEmpty());
  clock.advance(1s);
  ASSERT_TRUE(zelk::testing::waitUntil([&] { return delivered.size() == 1; }));
  service->stopPeriodicChecks();
  EXPECT_EQ(clock.pendingTimerCount(), before);
  clock.advance(60s);
  zelk::testing::waitUntil([] { return false; }, 100ms);
  EXPECT_EQ(delivered.size(), 1u);
}

TEST(TorExitIpInfoTest, JsonForm) {
  const TorExitIpInfo info{QStringLiteral("198.51.100.23"),
                           QStringLiteral("NL"),
                           QStringLiteral("NL"),
                           std::nullopt,
                           QDateTime(QDate(2026, 5, 1), QTime(10, 0, 0, 5)),
                           false};
  EXPECT_EQ(info.toJson().dump(), R"({"ip":"198.51.100.23","country":"NL","countryCode":"NL","city":null,)"
                                  R"("timestamp":"2026-05-01T10:00:00.005","isStale":false})");
}

}  // namespace
}  // namespace zelk::tor

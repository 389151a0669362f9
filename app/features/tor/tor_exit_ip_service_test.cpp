/*
 * Runs the exit address lookup against local servers and checks what it returns, what it
 * broadcasts, and what it costs in time and memory. One fixture scripts all four lookups on a
 * single fake server, which tells them apart by path. The other points the tor check at a host of
 * the test's choice, so a refused answer shows up as the echo's address in place of the check's.
 * The service's timers run on a virtual clock while the traffic takes real time, so tests advance
 * the one and pump the event loop for the other.
 */
#include "app/features/tor/tor_exit_ip_service.h"

#include "testing/fake_backend/fake_backend_launcher.h"
#include "testing/fake_ip_lookup/fake_http_server.h"
#include "testing/hostile_http/hostile_http_server.h"
#include "testing/support/peak_memory.h"
#include "testing/support/task_helpers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSslConfiguration>

#include <cstdio>

namespace zelk::tor {
namespace {

using namespace std::chrono_literals;
using zelk::testing::FakeHttpServer;
using zelk::testing::runTask;

using Reply = FakeHttpServer::Reply;

// The last field is the hang flag: false answers at once, true leaves the request open. The body
// is taken as a C string, so it ends at the first zero byte.
Reply json(const char* body, int status = 200) { return Reply{status, QByteArray(body), "application/json", false}; }

// The service keeps a reference to `clock` and its callback writes to `delivered`. Members die in
// reverse order, so `sub` goes first and the clock outlives the service.
class TorExitIpServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A check stamps its info with this clock, so a fixed time lets the tests compare whole infos,
    // timestamp included.
    clock.setNow(QDateTime(QDate(2026, 5, 1), QTime(10, 0)));
    TorExitIpService::Settings settings;
    settings.torCheckOrigin = settings.ipEchoOrigin = settings.ipInfoOrigin = settings.geoIpOrigin = lookups.baseUrl();
    // Short, because a hanging answer costs the test this much real time.
    settings.torCheckTimeout = 300ms;
    settings.lookupTimeout = 300ms;
    service = std::make_unique<TorExitIpService>(settings, clock);
    sub = service->ipStream().listen([this](const TorExitIpInfo& info) { delivered.push_back(info); });
  }

  void TearDown() override { service->dispose(); }

  // Replaces every scripted reply. The info and geo paths contain `ip`, so their replies are found
  // only when the check has settled on that address; a lookup for another address would miss them.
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

// Each case runs one full check: tor check first, echo if that gives no usable address, then info
// and geo for the address found.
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
  // Address, time and the stale flag are the same in all cases; only country, code and city depend
  // on the replies.
  const auto result = [&](std::optional<QString> country, std::optional<QString> code, std::optional<QString> city) {
    return std::optional<TorExitIpInfo>(TorExitIpInfo{ip, country, code, city, now, false});
  };
  // In the first case the spaces around the address are trimmed, the geo code "NL" wins over the
  // name "Netherlands" as the country, and geo's Amsterdam wins over info's Utrecht. When geo
  // succeeds without a code, the country becomes its name and the code is empty, even though info
  // gave "NL". In the hanging case nothing advances the virtual clock, so the silence time-out in
  // real time ends the wait.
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
    // Otherwise a check that found no address would return the info of the case before, and that
    // could match by chance.
    service->clearLastInfo();
    const auto info = runTask(service->checkExitIp());
    EXPECT_EQ(info, c.expected) << c.name;
    // A check that finds an address sends exactly one info. The assertion stops the test here,
    // because the next line reads element 0.
    ASSERT_EQ(delivered.size(), 1u) << c.name;
    EXPECT_EQ(delivered[0], *c.expected) << c.name;
  }
  // The request seen last carries the service's own user agent and not the network library's
  // default.
  const auto& last = lookups.requests().last();
  EXPECT_EQ(last.headers.value("user-agent"), QByteArray("VeviDAD/1.0"));
}

// The first check stores an info; in the later ones both address sources fail, so only the stored
// info can be returned.
TEST_F(TorExitIpServiceTest, NoAddressGivesThePreviousInfoAndSendsNothing) {
  const auto notFound = Reply{404, "", "text/plain", false};
  script(json(R"({"IP":"198.51.100.23"})"), notFound, notFound, notFound);
  const auto first = runTask(service->checkExitIp());
  ASSERT_TRUE(first.has_value());
  delivered.clear();

  // Two kinds of failure: a status other than 200, and a 200 whose body does not parse.
  script(Reply{500, "", "text/plain", false}, json("not json"), notFound, notFound);
  EXPECT_EQ(runTask(service->checkExitIp()), first);
  // With the stored info gone the same failure yields nothing, which shows that the value above
  // came from there.
  service->clearLastInfo();
  EXPECT_EQ(runTask(service->checkExitIp()), std::nullopt);
  EXPECT_TRUE(delivered.empty());
}

TEST_F(TorExitIpServiceTest, AnOverlappingCheckReturnsTheLastInfoAtOnce) {
  const auto notFound = Reply{404, "", "text/plain", false};
  script(json(R"({"IP":"198.51.100.23"})"), notFound, notFound, notFound);
  const auto first = runTask(service->checkExitIp());
  // The hanging tor check keeps the next check busy long enough for a second one to overlap it.
  script(Reply{200, "", "application/json", true}, notFound, notFound, notFound);
  // The outer optional tells whether the check has ended, the inner one is its result, which may
  // itself be empty.
  std::optional<std::optional<TorExitIpInfo>> slow;
  // The pointers are passed as parameters because a coroutine copies those into its frame.
  // Captures would live in the temporary lambda, which is gone by the time the coroutine resumes.
  auto running = [](TorExitIpService* s, std::optional<std::optional<TorExitIpInfo>>* out) -> QCoro::Task<> {
    *out = co_await s->checkExitIp();
  }(service.get(), &slow);
  // A QCoro task runs up to its first wait as soon as it is called, so the check is already under
  // way here.
  ASSERT_TRUE(service->isChecking());
  EXPECT_EQ(runTask(service->checkExitIp()), first);
  // The slow check must end before the test returns, since it writes to the local `slow`.
  ASSERT_TRUE(zelk::testing::waitUntil([&] { return slow.has_value(); }));
  EXPECT_FALSE(service->isChecking());
}

TEST_F(TorExitIpServiceTest, PeriodicChecksKeepOneTimer) {
  const auto notFound = Reply{404, "", "text/plain", false};
  script(json(R"({"IP":"198.51.100.23"})"), notFound, notFound, notFound);
  // Counted as a difference, so timers already on the clock do not matter.
  const int before = clock.pendingTimerCount();
  service->startPeriodicChecks();
  // The second start must drop the first timer; if both stayed, the count would rise by two and
  // each period would bring two checks.
  service->startPeriodicChecks();
  EXPECT_EQ(clock.pendingTimerCount(), before + 1);
  // The fixture keeps the default period of 30 s: after 29 s nothing has been asked, and one
  // second more starts the first check.
  clock.advance(29s);
  EXPECT_TRUE(lookups.requests().isEmpty());
  clock.advance(1s);
  ASSERT_TRUE(zelk::testing::waitUntil([&] { return delivered.size() == 1; }));
  service->stopPeriodicChecks();
  EXPECT_EQ(clock.pendingTimerCount(), before);
  // Two more periods pass without a timer. The wait after it can't succeed and only gives a stray
  // request 100 ms of real time to show up.
  clock.advance(60s);
  zelk::testing::waitUntil([] { return false; }, 100ms);
  EXPECT_EQ(delivered.size(), 1u);
}

// Answers no lookup service sends: each is a failed tor check, so the address comes from the echo
// instead, within the check's time limit and without the process taking in what the host sends.
class HostileLookupTest : public ::testing::Test {
 protected:
  static constexpr qint64 kMiB = 1024 * 1024;
  // Two addresses with different places: the one in the result tells whether the tor check was
  // taken or the echo stepped in.
  static inline const QString kCheckIp = QStringLiteral("203.0.113.7");
  static inline const QString kEchoIp = QStringLiteral("198.51.100.23");

  // Scripts everything except the tor check. Both addresses have info and geo replies, so a
  // wrongly accepted answer gives a complete but different info.
  void SetUp() override {
    clock.setNow(QDateTime(QDate(2026, 5, 1), QTime(10, 0)));
    lookups.setReply(QStringLiteral("/?format=json"), json(R"({"ip":"198.51.100.23"})"));
    lookups.setReply(QStringLiteral("/%1/json").arg(kEchoIp), json(R"({"city":"Utrecht","country":"NL"})"));
    lookups.setReply(QStringLiteral("/json/%1?fields=status,country,countryCode,city").arg(kEchoIp),
                     json(R"({"status":"success","country":"Netherlands","countryCode":"NL","city":"Amsterdam"})"));
    lookups.setReply(QStringLiteral("/%1/json").arg(kCheckIp), json(R"({"city":"Hamburg","country":"DE"})"));
    lookups.setReply(QStringLiteral("/json/%1?fields=status,country,countryCode,city").arg(kCheckIp),
                     json(R"({"status":"success","country":"Germany","countryCode":"DE","city":"Berlin"})"));
  }

  // The tor check asks `checkOrigin` with `limit` to answer; the other three lookups answer well
  // from the stand-in. The limit is long enough for a loaded machine, so only what is refused
  // fails the check.
  std::unique_ptr<TorExitIpService> serviceCheckingAt(const QUrl& checkOrigin, time::Duration limit = 5s) {
    TorExitIpService::Settings settings;
    settings.torCheckOrigin = checkOrigin;
    settings.ipEchoOrigin = settings.ipInfoOrigin = settings.geoIpOrigin = lookups.baseUrl();
    settings.torCheckTimeout = limit;
    settings.lookupTimeout = 5s;
    return std::make_unique<TorExitIpService>(settings, clock);
  }

  [[nodiscard]] TorExitIpInfo fromTheCheck() const {
    return {kCheckIp, QStringLiteral("DE"), QStringLiteral("DE"), QStringLiteral("Berlin"), clock.now(), false};
  }
  // The time is read at the call, so after a test has advanced the clock, build the expected info
  // only once the check has ended.
  [[nodiscard]] TorExitIpInfo fromTheEcho() const {
    return {kEchoIp, QStringLiteral("NL"), QStringLiteral("NL"), QStringLiteral("Amsterdam"), clock.now(), false};
  }

  struct Run {
    std::optional<TorExitIpInfo> info;
    double seconds = 0;
    qint64 peakGrowth = 0;
  };

  // Measures one check in real time and in bytes of peak memory growth. The measuring starts
  // before the check, so whatever the answer makes the process allocate counts.
  static Run check(TorExitIpService& service) {
    Run run;
    zelk::testing::PeakGrowth growth;
    QElapsedTimer timer;
    timer.start();
    run.info = runTask(service.checkExitIp(), 20s);
    run.seconds = double(timer.elapsed()) / 1000;
    run.peakGrowth = growth.stop();
    return run;
  }

  FakeHttpServer lookups;
  time::VirtualClock clock;
};

// A tor check answer that carries the check's address around `inner`, padded with spaces to `size`.
QByteArray checkAnswer(const QByteArray& inner, qsizetype size = 0) {
  // `inner` goes in as raw JSON, without quotes. The padding follows the closing brace, where JSON
  // allows white space, so it changes the size and not the meaning. A `size` below the body's own
  // length adds nothing.
  QByteArray body = R"({"IsTor":true,"IP":"203.0.113.7","x":)" + inner + "}";
  if (body.size() < size) {
    body += QByteArray(size - body.size(), ' ');
  }
  return body;
}

// nested(3) is "[[[]]]". The object around it in checkAnswer adds one level, so nested(199) makes
// 200.
QByteArray nested(int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }

TEST_F(HostileLookupTest, AnswersTooLargeOrTooDeepAreFailedLookups) {
  // The limit is 65,536 bytes. nested(30'000) is 60,000 bytes of brackets and stays below it,
  // while nested(100'000) is 200,000 bytes and breaks both limits.
  const struct {
    const char* name;
    QByteArray body;
    bool taken;
  } cases[] = {
      {"a plain answer", checkAnswer("null"), true},
      {"exactly 64 KB", checkAnswer("null", 64 * 1024), true},
      {"nested 200 levels", checkAnswer(nested(199)), true},
      {"one byte over 64 KB", checkAnswer("null", 64 * 1024 + 1), false},
      // Within the size limit, so only the nesting limit refuses it.
      {"nested 30,000 levels", checkAnswer(nested(30'000)), false},
      {"100,000 '['", checkAnswer(nested(100'000)), false},
  };
  auto service = serviceCheckingAt(lookups.baseUrl());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lookups.setReply(QStringLiteral("/api/ip"), json(c.body.constData()));
    service->clearLastInfo();
    const auto run = check(*service);
    ASSERT_TRUE(run.info.has_value());
    EXPECT_EQ(*run.info, c.taken ? fromTheCheck() : fromTheEcho());
    // Well below the 5 s limit, so an answer that is refused was turned down for its content and
    // did not merely time out.
    EXPECT_LT(run.seconds, 2.0);
    EXPECT_LT(run.peakGrowth, 16 * kMiB);
    std::printf("[ figures  ] tor check, %s (%lld bytes): %s after %.3f s, peak grew %.2f MB\n", c.name,
                qint64(c.body.size()), run.info->ip == kCheckIp ? "taken" : "refused", run.seconds,
                double(run.peakGrowth) / kMiB);
  }
}

// The lookups trust the test CA, as they would a public one, while it lives.
class TrustedTestCa {
 public:
  // Changes the process-wide default, so it must exist before the lookups open their connections.
  // If the file can't be opened, no certificate is added.
  TrustedTestCa() : _previous(QSslConfiguration::defaultConfiguration()) {
    QFile ca(zelk::testing::FakeBackend::caFile());
    auto ssl = _previous;
    if (ca.open(QIODevice::ReadOnly)) {
      ssl.addCaCertificates(QSslCertificate::fromData(ca.readAll(), QSsl::Pem));
    }
    QSslConfiguration::setDefaultConfiguration(ssl);
  }
  // Puts the old default back, so later tests in the same process do not trust the test CA.
  ~TrustedTestCa() { QSslConfiguration::setDefaultConfiguration(_previous); }
  TrustedTestCa(const TrustedTestCa&) = delete;
  TrustedTestCa& operator=(const TrustedTestCa&) = delete;

  [[nodiscard]] static QString certFolder() { return QFileInfo(zelk::testing::FakeBackend::caFile()).absolutePath(); }

 private:
  QSslConfiguration _previous;
};

TEST_F(HostileLookupTest, AnEndlessAnswerIsRefusedAndNotReadOn) {
  using Mode = zelk::testing::HostileHttpServer::Mode;
  const TrustedTestCa trusted;
  const struct {
    const char* name;
    Mode mode;
    bool tls;
  } cases[] = {
      {"1 GB announced", Mode::sized, false},
      {"1 GB of no announced length", Mode::chunked, false},
      {"1 GB of no announced length over HTTP/2", Mode::chunked, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host for each case, so its connection and byte counts start from zero.
    zelk::testing::HostileHttpServerThread host({.mode = c.mode, .size = 1024 * kMiB, .http2 = c.tls},
                                                c.tls ? TrustedTestCa::certFolder() : QString());
    auto service = serviceCheckingAt(host.origin());
    const auto run = check(*service);
    ASSERT_TRUE(run.info.has_value());
    EXPECT_EQ(*run.info, fromTheEcho());
    // Shows that the TLS case really ran over HTTP/2; a fallback to HTTP/1.1 would otherwise pass
    // unnoticed.
    EXPECT_EQ(host.server().http2Connections(), c.tls ? 1 : 0);
    EXPECT_LT(run.seconds, 2.0);
    EXPECT_LT(run.peakGrowth, 16 * kMiB);
    const auto atRefusal = host.server().bodyBytesSent();
    // An announced length can be refused from the headers alone, before any body. Without one, the
    // service has to receive more than 64 KB to know.
    if (c.mode == Mode::chunked) {
      EXPECT_GT(atRefusal, 64 * 1024) << "refused before the body came";
    }
    // Refused is refused: nothing more of it is read in the background (over HTTP/2 Qt's own
    // windows would let about half a megabyte more in).
    zelk::testing::pumpFor(1s);
    const auto after = host.server().bodyBytesSent() - atRefusal;
    EXPECT_LT(after, 256 * 1024);
    std::printf(
        "[ figures  ] tor check, %s: refused after %.3f s, peak grew %.2f MB, host sent %.2f MB by then "
        "and %.2f MB in the second after\n",
        c.name, run.seconds, double(run.peakGrowth) / kMiB, double(atRefusal) / kMiB, double(after) / kMiB);
    service->dispose();
  }
}

// A byte every 200 ms of an announced 60,000 (within the size limit) never lets the 1 s silence
// time-out fire; the check's own deadline, on the service's clock, ends it.
TEST_F(HostileLookupTest, ATrickleEndsAtTheDeadline) {
  // At this pace the whole body would take 60,000 × 0.2 s = 12,000 s, so the answer can't complete
  // during the test.
  zelk::testing::HostileHttpServerThread host(
      {.mode = zelk::testing::HostileHttpServer::Mode::trickle, .size = 60'000, .interval = 200ms});
  auto service = serviceCheckingAt(host.origin(), 1s);
  zelk::testing::PeakGrowth growth;
  QElapsedTimer timer;
  timer.start();
  std::optional<std::optional<TorExitIpInfo>> result;
  auto running = [](TorExitIpService* s, std::optional<std::optional<TorExitIpInfo>>* out) -> QCoro::Task<> {
    *out = co_await s->checkExitIp();
  }(service.get(), &result);
  // Past the silence time-out in real time, the answer still coming.
  ASSERT_TRUE(zelk::testing::waitUntil([&] { return host.server().bodyBytesSent() >= 7; }, 10s))
      << host.server().bodyBytesSent() << " bytes sent, ended: " << result.has_value();
  // Seven bytes 200 ms apart span about 1.2 s, more than the 1 s of silence allowed.
  EXPECT_FALSE(result.has_value());
  // The virtual clock has stood still so far, so this stops 1 ms short of the deadline; the
  // pumping gives an early end the chance to show.
  clock.advance(999ms);
  zelk::testing::pumpFor(50ms);
  EXPECT_FALSE(result.has_value()) << "ended before its deadline";
  const auto beforeDeadline = timer.elapsed();
  // 999 ms + 1 ms reaches the 1 s limit exactly.
  clock.advance(1ms);
  ASSERT_TRUE(zelk::testing::waitUntil([&] { return result.has_value(); }, 5s));
  const auto afterDeadline = timer.elapsed() - beforeDeadline;
  const auto peak = growth.stop();
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ(**result, fromTheEcho());
  EXPECT_LT(afterDeadline, 2000);
  EXPECT_LT(peak, 16 * kMiB);
  std::printf(
      "[ figures  ] tor check, a byte every 200 ms: %lld bytes in %.2f s of real time before the deadline, "
      "ended %lld ms after it (the echo, info and geo lookups included), peak grew %.2f MB\n",
      qint64(host.server().bodyBytesSent()), double(beforeDeadline) / 1000, qint64(afterDeadline), double(peak) / kMiB);
  service->dispose();
}

// Compared as text, so the order of the keys counts too. An absent city is written as null and not
// left out, and 5 ms become ".005".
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

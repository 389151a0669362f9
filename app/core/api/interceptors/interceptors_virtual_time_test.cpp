/*
 * Runs the client against a scripted transport on a virtual clock, so that pauses of seconds are
 * checked to the millisecond without waiting. A test starts a request with track, moves the clock
 * and reads what the transport has recorded so far. The subjects are retries, the request limit,
 * the wait for a token, 401 answers and the destruction of a client in the middle of a request.
 * The fixture shares one transport, store and clock between successive clients; the token gate and
 * the failure notifier are shared by the whole process.
 */
#include "app/core/api/api_client.h"
#include "app/core/api/api_test_support.h"
#include "app/core/api/interceptors/auth_failure_notifier.h"
#include "app/core/api/interceptors/auth_interceptor.h"
#include "app/core/api/interceptors/rate_limit_interceptor.h"
#include "app/core/api/interceptors/retry_interceptor.h"
#include "foundation/storage/memory_secure_store.h"
#include "testing/support/task_helpers.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zelk::api {
namespace {

using namespace std::chrono_literals;
using testing::expectCancelled;
using testing::FakeTransport;
using testing::track;
using testing::viewOf;
using zelk::testing::runTask;

// The whole client over a scripted transport, on virtual time.
class VirtualRig : public ::testing::Test {
 protected:
  VirtualRig() { client = makeClient(); }
  // The gate is shared by the process; a test that leaves it pending would hold up the guarded
  // requests of the next.
  ~VirtualRig() override { AuthInterceptor::completeTokenAcquisition(); }

  // Each call builds a new client on the same transport, store and clock, which lets a test
  // destroy one client and go on counting with another.
  [[nodiscard]] std::unique_ptr<ApiClient> makeClient() {
    ApiClientDependencies deps;
    deps.secureStore = store;
    // With a key the requests are signed and carry the X-Nonce header that a test compares.
    deps.signingKeySource = std::make_shared<security::FixedSigningKeySource>(QByteArrayLiteral("k"));
    deps.connectivity = connectivity;
    deps.transport = transport;
    deps.clock = &clock;
    ApiClientSettings settings;
    settings.origin = QUrl(QStringLiteral("https://backend.test"));
    return std::make_unique<ApiClient>(app::AppConfig::getConfig(), deps, settings);
  }

  [[nodiscard]] int sends() const { return int(transport->requests.size()); }

  time::VirtualClock clock;
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
  std::shared_ptr<storage::MemorySecureStore> store = std::make_shared<storage::MemorySecureStore>();
  std::shared_ptr<FixedConnectivity> connectivity = std::make_shared<FixedConnectivity>();
  std::unique_ptr<ApiClient> client;
};

using RetryTest = VirtualRig;

// The pauses are 1 s, 2 s and 3 s, so the sends fall at 0, 1, 3 and 6 s. The clock stops 1 ms
// before the second and third send to show that nothing goes out early.
TEST_F(RetryTest, ReceiveTimeoutsAreSentFourTimesWithGrowingPauses) {
  transport->fallback = FakeTransport::fail(FailureKind::receiveTimeout, true);
  // The request runs up to its first wait inside track, so the first send happens without any move
  // of the clock.
  auto pending = track(client->getServers());
  EXPECT_EQ(sends(), 1);
  clock.advance(999ms);
  EXPECT_EQ(sends(), 1);
  clock.advance(1ms);
  EXPECT_EQ(sends(), 2);
  clock.advance(1999ms);
  EXPECT_EQ(sends(), 2);
  clock.advance(1ms);
  EXPECT_EQ(sends(), 3);
  clock.advance(3s);
  EXPECT_EQ(sends(), 4);
  clock.advance(60s);
  EXPECT_EQ(sends(), 4);
  ASSERT_TRUE(pending->done);
  const auto error = viewOf(pending->error);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->className, QStringLiteral("TimeoutException"));
  EXPECT_EQ(error->message, QStringLiteral("Request timeout"));
  // Every resend passes the whole chain again: a fresh nonce and the raised count.
  QSet<QString> nonces;
  for (int i = 0; i < sends(); ++i) {
    const auto& sent = transport->requests[std::size_t(i)];
    nonces.insert(*sent.headers.value(QStringLiteral("X-Nonce")));
    EXPECT_EQ(RetryInterceptor::retryCount(sent), i);
  }
  EXPECT_EQ(nonces.size(), 4);
}

TEST_F(RetryTest, A502FollowedByA200GivesTheCallerThe200) {
  // Pushed steps are answered in order, one per send; the resend after the 1 s pause gets the
  // second.
  transport->push(FakeTransport::json(502, Json{{"message", "bad gateway"}}));
  transport->push(FakeTransport::json(200, Json{{"servers", {{{"id", "worker-sgp-001"}}}}}));
  auto pending = track(client->getServers());
  clock.advance(1s);
  ASSERT_TRUE(pending->done);
  ASSERT_TRUE(pending->value);
  ASSERT_EQ(pending->value->size(), 1u);
  EXPECT_EQ((*pending->value)[0]["id"], "worker-sgp-001");
}

// The sends fall at 0, 1 and 3 s, and the store is changed between them: tok-1 at the start, tok-2
// before the second, nothing before the third. The header must follow the store, and must
// disappear when the token does.
TEST_F(RetryTest, AResendReadsTheTokenAgain) {
  runTask(store->write(QStringLiteral("access_token"), QStringLiteral("tok-1")));
  transport->push(FakeTransport::json(502, Json::object()));
  transport->push(FakeTransport::json(502, Json::object()));
  auto pending = track(client->getAccountSessions());
  runTask(store->write(QStringLiteral("access_token"), QStringLiteral("tok-2")));
  clock.advance(1s);
  runTask(store->remove(QStringLiteral("access_token")));
  clock.advance(2s);
  ASSERT_EQ(sends(), 3);
  EXPECT_EQ(transport->requests[0].headers.value(QStringLiteral("Authorization")), QStringLiteral("Bearer tok-1"));
  EXPECT_EQ(transport->requests[1].headers.value(QStringLiteral("Authorization")), QStringLiteral("Bearer tok-2"));
  EXPECT_FALSE(transport->requests[2].headers.contains(QStringLiteral("Authorization")));
  EXPECT_TRUE(pending->done);
}

// className is the exception the caller ends up with, which can differ from the failure inside the
// client.
struct OutcomeCase {
  const char* name;
  FakeTransport::Step step;
  int expectedSends;
  QString className;
};

TEST_F(RetryTest, WhatIsRetriedAndWhatIsNot) {
  const OutcomeCase cases[] = {
      {"503 ends as maintenance after the retries", FakeTransport::json(503, Json{{"message", "m"}}), 4,
       "MaintenanceException"},
      {"404 is a response and never retried", FakeTransport::json(404, Json::object()), 1, "NotFoundException"},
      {"a refused connection is retried", FakeTransport::fail(FailureKind::connectionError, false, true), 4,
       "NetworkException"},
      {"a bad certificate is not retried", FakeTransport::fail(FailureKind::badCertificate, false), 1, "ApiException"},
      {"a cancelled request is not retried", FakeTransport::fail(FailureKind::cancelled, false), 1, "ApiException"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One client serves all the rows, so the record is emptied to count each row by itself. The 11
    // sends in all stay well below the 60 a minute at which the limiter would begin to hold
    // requests back.
    transport->requests.clear();
    transport->fallback = c.step;
    auto pending = track(client->getAccountSessions());
    // Longer than the 6 s that three pauses take, so no retry is still to come.
    clock.advance(10s);
    ASSERT_TRUE(pending->done);
    EXPECT_EQ(sends(), c.expectedSends);
    const auto error = viewOf(pending->error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->className, c.className);
  }
}

struct ResendCase {
  const char* name;
  std::function<QCoro::Task<>(ApiClient&)> operation;
  FakeTransport::Step step;
  int expectedSends;
};

// A failure after sending leaves it open whether the backend has acted, and a second attempt could
// create the thing twice. Such requests go out again only when they never left; reading the server
// list creates nothing and is retried in both cases.
TEST_F(RetryTest, RequestsThatCreateSomethingAreNotResentOnceSent) {
  // These coroutine lambdas capture nothing: a coroutine reaches captures through its lambda
  // object, which would have to live until the coroutine ends. What they need is built inside or
  // passed in.
  const auto create = [](ApiClient& c) -> QCoro::Task<> {
    CreateSessionRequest request;
    request.code = QStringLiteral("ZELK-1");
    request.exitId = QStringLiteral("e");
    request.serverId = QStringLiteral("s");
    (void)co_await c.createSession(request);
  };
  const auto token = [](ApiClient& c) -> QCoro::Task<> {
    (void)co_await c.getAuthToken(QStringLiteral("ZELK-1"), QStringLiteral("d"), QStringLiteral("n"));
  };
  const auto trial = [](ApiClient& c) -> QCoro::Task<> { (void)co_await c.requestTrial(QStringLiteral("d")); };
  const auto servers = [](ApiClient& c) -> QCoro::Task<> { (void)co_await c.getServers(); };
  const ResendCase cases[] = {
      {"session creation timed out after sending", create, FakeTransport::fail(FailureKind::receiveTimeout, true), 1},
      {"session creation dropped after sending", create, FakeTransport::fail(FailureKind::connectionError, true, true),
       1},
      {"session creation answered 502", create, FakeTransport::json(502, Json::object()), 1},
      {"session creation refused before sending", create,
       FakeTransport::fail(FailureKind::connectionError, false, true), 4},
      {"session creation connect time-out", create, FakeTransport::fail(FailureKind::connectionTimeout, false), 4},
      {"token request dropped after sending", token, FakeTransport::fail(FailureKind::connectionError, true, true), 1},
      {"trial request answered 500", trial, FakeTransport::json(500, Json::object()), 1},
      {"a read is resent after sending", servers, FakeTransport::fail(FailureKind::connectionError, true, true), 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    transport->requests.clear();
    transport->fallback = c.step;
    auto pending = track(c.operation(*client));
    clock.advance(10s);
    ASSERT_TRUE(pending->done);
    EXPECT_TRUE(pending->error);
    EXPECT_EQ(sends(), c.expectedSends);
  }
}

// The client goes away while a request waits to be sent again: the wait ends at once, the
// caller hears "Request cancelled", nothing is sent afterwards and nothing is left behind.
TEST_F(RetryTest, AClientDestroyedDuringARetryPauseCancelsTheRequest) {
  // With sends at 0, 1 and 3 s, the moments 500, 2500 and 5500 ms fall into the first, second and
  // third pause.
  const struct {
    const char* name;
    Duration before;  // virtual time run before the client goes
    int sendsBefore;
  } cases[] = {
      {"in the first pause", 500ms, 1},
      {"in the second pause, one resend in", 2500ms, 2},
      {"in the last pause", 5500ms, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    transport->requests.clear();
    transport->fallback = FakeTransport::fail(FailureKind::connectionError, false, true);
    auto pending = track(client->getServers());
    clock.advance(c.before);
    ASSERT_FALSE(pending->done);
    EXPECT_EQ(sends(), c.sendsBefore);
    // The clock stands still from here to the checks, so it is the destruction itself that ends
    // the wait.
    client.reset();
    ASSERT_TRUE(pending->done);
    expectCancelled(pending->error);
    // Far beyond the remaining pauses: a timer left behind would show itself as another send.
    clock.advance(60s);
    EXPECT_EQ(sends(), c.sendsBefore);
    client = makeClient();
  }
}

// Every other wait of the client ends with it too: the rate limit's and a 429 waited out.
TEST_F(RetryTest, EveryWaitOfTheClientEndsWhenTheClientGoesAway) {
  // before brings the client into the state in which operation has to wait; sendsBefore counts the
  // sends up to that wait.
  const struct {
    const char* name;
    std::function<void(ApiClient&, FakeTransport&)> before;
    std::function<QCoro::Task<>(ApiClient&)> operation;
    int sendsBefore;
  } cases[] = {
      {"the 61st request of a minute waits for the rate limit",
       [this](ApiClient& c, FakeTransport&) {
         // Sixty requests at one virtual moment fill the minute, and each is answered at once. The
         // next one has to wait the full 60 s.
         for (int i = 0; i < 60; ++i) {
           (void)runTask(c.getServers());
         }
       },
       [](ApiClient& c) -> QCoro::Task<> { (void)co_await c.getServers(); }, 60},
      {"a termination answered 429 waits out its Retry-After",
       [](ApiClient&, FakeTransport& t) {
         // Used for the first send in place of the fallback. The 7 s pause is still running when
         // the client goes after 2 s.
         t.push(FakeTransport::json(429, Json::object(), HttpHeaders{{QStringLiteral("Retry-After"), "7"}}));
       },
       [](ApiClient& c) -> QCoro::Task<> { co_await c.terminateSession(QStringLiteral("s1"), QStringLiteral("x")); },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    transport->requests.clear();
    transport->fallback = FakeTransport::json(200, Json{{"servers", Json::array()}});
    c.before(*client, *transport);
    auto pending = track(c.operation(*client));
    clock.advance(2s);
    ASSERT_FALSE(pending->done);
    EXPECT_EQ(sends(), c.sendsBefore);
    client.reset();
    ASSERT_TRUE(pending->done);
    expectCancelled(pending->error);
    clock.advance(120s);
    EXPECT_EQ(sends(), c.sendsBefore);
    client = makeClient();
  }
}

// Answers only when the virtual clock has run its delay, as a slow network would.
class SlowTransport final : public HttpTransport {
 public:
  explicit SlowTransport(time::Clock& clock) : _clock(clock) {}
  // The time-outs are ignored; the outcome comes 2 s after the call in any case.
  QCoro::Task<TransportReply> perform(HttpRequest request, Duration, std::optional<Duration>, Duration) override {
    // Counted before the wait, so a send shows even if its client is gone when the answer comes.
    ++sends;
    co_await _clock.sleep(2s);
    if (fail) {
      HttpFailure failure(FailureKind::connectionError, request, QStringLiteral("dropped"));
      failure.socketError = true;
      throw failure;
    }
    TransportReply reply;
    reply.statusCode = 200;
    reply.body = "{}";
    co_return reply;
  }
  bool fail = false;
  int sends = 0;

 private:
  time::Clock& _clock;
};

// An answer or a failure that arrives after its client went away touches nothing of the
// client (the address sanitizer watches) and ends the caller's request as cancelled.
TEST(HttpClientLifetime, AnAnswerArrivingAfterTheClientIsGoneEndsTheRequestAsCancelled) {
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "a failure" : "an answer");
    time::VirtualClock clock;
    auto transport = std::make_shared<SlowTransport>(clock);
    transport->fail = fail;
    BaseOptions options;
    options.baseUrl = QUrl(QStringLiteral("https://backend.test"));
    auto http = std::make_unique<HttpClient>(options, transport);
    http->addInterceptor(std::make_unique<RateLimitInterceptor>(clock));
    // The retry handler is present to show that it does not act: a dropped connection would
    // otherwise be sent again after a pause of 1 s.
    http->addInterceptor(std::make_unique<RetryInterceptor>(*http, clock));
    auto pending = track(http->send(makeRequest(QStringLiteral("GET"), QStringLiteral("/x"))));
    // The answer is due at 2 s. The client goes at 1 s, with the request still inside the
    // transport.
    clock.advance(1s);
    http.reset();
    // Unlike a pause, a running transport call is not broken off; the request ends when the call
    // returns at 2 s.
    EXPECT_FALSE(pending->done);
    clock.advance(2s);
    ASSERT_TRUE(pending->done);
    expectCancelled(pending->error);
    clock.advance(60s);
    EXPECT_EQ(transport->sends, 1);
  }
}

// The text is not converted to a number. The default of three retries applies and gives four
// sends; had it been read as 1, there would be two.
TEST_F(RetryTest, MaxRetriesGivenAsTextIsIgnored) {
  BaseOptions options;
  options.baseUrl = QUrl(QStringLiteral("https://backend.test"));
  HttpClient http(options, transport);
  http.addInterceptor(std::make_unique<RetryInterceptor>(http, clock));
  transport->fallback = FakeTransport::fail(FailureKind::connectionError, false, true);
  auto request = makeRequest(QStringLiteral("GET"), QStringLiteral("/x"));
  request.extras[extra::kMaxRetries] = QStringLiteral("1");
  auto pending = track(http.send(request));
  clock.advance(10s);
  ASSERT_TRUE(pending->done);
  EXPECT_EQ(sends(), 4);

  transport->requests.clear();
  // Replaces the extras as a whole, so the text from above is gone too.
  request.extras = {{extra::kDisableRetry, true}};
  auto disabled = track(http.send(request));
  clock.advance(10s);
  EXPECT_EQ(sends(), 1);
}

using TerminateTest = VirtualRig;

// Termination brings its own repeat, once after 2 s, in place of the chain's pauses of 1, 2 and 3
// s: nothing is sent at 1 s, and nothing after the second send.
TEST_F(TerminateTest, ATimedOutTerminationIsSentOnceMoreAfterTwoSeconds) {
  transport->fallback = FakeTransport::fail(FailureKind::receiveTimeout, true);
  auto pending = track(client->terminateSession(QStringLiteral("s1"), QStringLiteral("user")));
  clock.advance(1999ms);
  EXPECT_EQ(sends(), 1);
  clock.advance(1ms);
  EXPECT_EQ(sends(), 2);
  clock.advance(30s);
  EXPECT_EQ(sends(), 2);
  ASSERT_TRUE(pending->done);
  EXPECT_EQ(viewOf(pending->error)->className, QStringLiteral("TimeoutException"));
  EXPECT_EQ(transport->sendTimeouts[0], std::optional<Duration>(5s));
  EXPECT_EQ(transport->receiveTimeouts[0], Duration(5s));
}

// retryAfter is the header of the first reply, expectedPause the time until the second send and
// secondStatus the reply to that.
struct RateLimitedCase {
  const char* name;
  QString retryAfter;
  Duration expectedPause;
  int secondStatus;
  std::optional<QString> className;  // nullopt: success
};

// One 429 is waited out, a second one is an error. The header counts in seconds: 0 and text give 2
// s, 7 gives 7 s and 7200 is cut to 60 s. A 404 on the second try counts as success, as 200 and
// 204 do, but a 201 does not.
TEST_F(TerminateTest, A429IsWaitedOutOnceWithinTheCap) {
  const RateLimitedCase cases[] = {
      {"zero means the default 2 s", QStringLiteral("0"), 2s, 429, QStringLiteral("RateLimitException")},
      {"not a number means 2 s", QStringLiteral("soon"), 2s, 200, std::nullopt},
      {"a header is obeyed", QStringLiteral("7"), 7s, 404, std::nullopt},
      {"a long header is capped at 60 s", QStringLiteral("7200"), 60s, 204, std::nullopt},
      {"any other second status fails", QStringLiteral("1"), 1s, 201, QStringLiteral("ServerException")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    transport->requests.clear();
    transport->push(
        FakeTransport::json(429, Json::object(), HttpHeaders{{QStringLiteral("Retry-After"), c.retryAfter}}));
    transport->push(FakeTransport::json(c.secondStatus, Json::object()));
    auto pending = track(client->terminateSession(QStringLiteral("s1"), QStringLiteral("cleanup")));
    // Stops 1 ms before the expected moment, so a pause that is too short fails here and one too
    // long fails at the next check.
    clock.advance(c.expectedPause - 1ms);
    EXPECT_EQ(sends(), 1);
    clock.advance(1ms);
    EXPECT_EQ(sends(), 2);
    clock.advance(120s);
    ASSERT_TRUE(pending->done);
    EXPECT_EQ(sends(), 2);
    const auto error = viewOf(pending->error);
    EXPECT_EQ(error ? std::optional<QString>(error->className) : std::nullopt, c.className);
    // Zero retries for the chain, which would otherwise add its own to this second send.
    EXPECT_EQ(extraAs<int>(transport->requests[1].extras, extra::kMaxRetries), 0);
    EXPECT_EQ(transport->requests[1].bodyBytes(), QByteArrayLiteral("{\"reason\":\"cleanup\"}"));
  }
}

// The limit is a sliding window: a request beyond 60 waits until the oldest of the stamps is 60 s
// old, not until a fixed minute ends.
TEST(RateLimitInterceptor, SixtyInAMinuteThenTheExcessWaitsForTheOldestStamp) {
  time::VirtualClock clock;
  auto transport = std::make_shared<FakeTransport>();
  BaseOptions options;
  options.baseUrl = QUrl(QStringLiteral("https://backend.test"));
  HttpClient http(options, transport);
  auto limiter = std::make_unique<RateLimitInterceptor>(clock);
  // The client takes ownership of the limiter; this pointer stays valid as long as http keeps it.
  auto* rate = limiter.get();
  http.addInterceptor(std::move(limiter));
  const auto request = makeRequest(QStringLiteral("GET"), QStringLiteral("/x"));

  std::vector<std::shared_ptr<testing::Pending<HttpResponse>>> sent;
  // Sends every 166 ms: the first stamp is at 0, the last at 9.794 s, and the clock ends at 9.96
  // s.
  for (int i = 0; i < 60; ++i) {
    sent.push_back(track(http.send(request)));
    clock.advance(166ms);
  }
  EXPECT_EQ(transport->requests.size(), 60u);
  // t = 9.96 s: the 61st waits until the first stamp is 60 s old.
  auto late = track(http.send(request));
  EXPECT_EQ(transport->requests.size(), 60u);
  // This is 50.039 s and brings the clock to 59.999 s; the first stamp is 60 s old 1 ms later.
  clock.advance(60s - 9960ms - 1ms);
  EXPECT_EQ(transport->requests.size(), 60u);
  clock.advance(1ms);
  EXPECT_EQ(transport->requests.size(), 61u);
  EXPECT_TRUE(late->done);

  // The clean-up timer empties the queue during silence; the next request passes at once.
  clock.advance(90s);
  // The clock stands at 150 s, and the newest stamp, from 60 s, is 90 s old.
  EXPECT_EQ(rate->stampCount(), 0u);
  auto next = track(http.send(request));
  EXPECT_EQ(transport->requests.size(), 62u);
}

using ConnectivityTest = VirtualRig;

// The connectivity check ends a request before the transport sees it. Both are done with no move
// of the clock, and 30 s later there is still no send, so this connection error is not retried as
// others are.
TEST_F(ConnectivityTest, NoNetworkFailsAtOnceUnsentAndUnretried) {
  testing::LogCapture log;
  connectivity->setKinds({ConnectionKind::none});
  auto servers = track(client->getServers());
  auto validate = track(client->validateCode(QStringLiteral("ZELK-1"), QStringLiteral("n")));
  EXPECT_TRUE(servers->done);
  EXPECT_TRUE(validate->done);
  clock.advance(30s);
  EXPECT_EQ(sends(), 0);
  const auto error = viewOf(servers->error);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->className, QStringLiteral("NetworkException"));
  EXPECT_EQ(error->message, QStringLiteral("Network connection error"));
  // Code validation sees the client's own failure, with the no-connection cause.
  const auto raw = testing::failureOf(validate->error);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->kind, FailureKind::connectionError);
  // The cause has to survive inside the failure: kind is connectionError for a refused connection
  // too, and only the cause tells a missing network apart.
  EXPECT_THROW(std::rethrow_exception(raw->error), NoConnectionException);
  EXPECT_EQ(log.lines.filter(QStringLiteral("No internet connection available")).size(), 2);

  connectivity->setKinds({ConnectionKind::wifi, ConnectionKind::vpn});
  auto online = track(client->getServers());
  EXPECT_EQ(sends(), 1);
}

using TokenGateTest = VirtualRig;

// The limit runs from the start of each request's own wait and not from the start of the gate. In
// the first part the guarded request begins at 2 s and could wait until 12 s, but the gate
// completes just before 5 s.
TEST_F(TokenGateTest, GuardedRequestsWaitForThePendingGateAtMostTenSeconds) {
  runTask(store->write(QStringLiteral("access_token"), QStringLiteral("tok-1")));
  AuthInterceptor::startTokenAcquisition();
  clock.advance(2s);
  auto guarded = track(client->getAccountSessions());
  // The token request is exempt: if it waited too, the acquisition would stand in its own way for
  // 10 s.
  auto exempt = track(client->getAuthToken(QStringLiteral("ZELK-1"), QStringLiteral("d"), QStringLiteral("n")));
  ASSERT_EQ(sends(), 1);
  EXPECT_EQ(transport->requests[0].path, QStringLiteral("/api/v1/auth/token"));
  EXPECT_FALSE(transport->requests[0].headers.contains(QStringLiteral("Authorization")));
  clock.advance(3s - 1ms);
  EXPECT_EQ(sends(), 1);
  AuthInterceptor::completeTokenAcquisition();
  clock.advance(1ms);
  ASSERT_EQ(sends(), 2);
  EXPECT_EQ(transport->requests[1].headers.value(QStringLiteral("Authorization")), QStringLiteral("Bearer tok-1"));
  EXPECT_TRUE(guarded->done);

  // No gate pending: no wait.
  auto free = track(client->getReferralLinks());
  EXPECT_EQ(sends(), 3);

  // A gate that never completes holds each request 10 s, no more.
  AuthInterceptor::startTokenAcquisition();
  // Counted from here, this request goes out at 10 s and the one begun at 4 s goes out at 14 s.
  auto held = track(client->getReferralLinks());
  clock.advance(4s);
  auto later = track(client->getReferralLinks());
  clock.advance(6s - 1ms);
  EXPECT_EQ(sends(), 3);
  clock.advance(1ms);
  EXPECT_EQ(sends(), 4);
  clock.advance(4s);
  EXPECT_EQ(sends(), 5);
}

struct RevocationCase {
  const char* name;
  Json body;
  bool signsOut;
};

// Here the 401 comes as a response and passes onResponse. Where revoked is found, the token goes,
// a message is sent and one send is made; otherwise there are three: the request, the token
// request and the resend.
TEST_F(TokenGateTest, A401ThatSaysRevokedSignsTheUserOut) {
  const RevocationCase cases[] = {
      {"error says revoked, no message", Json{{"error", "Session revoked"}}, true},
      {"message says revoked", Json{{"message", "Session has been revoked"}}, true},
      {"message without it wins over error", Json{{"message", "nope"}, {"error", "revoked"}}, false},
      {"null message gives way to error", Json{{"message", nullptr}, {"error", "revoked"}}, true},
      {"body not an object", Json("revoked"), false},
  };
  // Without the code the refresh would fail by itself and remove the token, and the rows that
  // expect no sign-out would fail.
  runTask(store->write(QStringLiteral("access_code"), QStringLiteral("ZELK-1")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runTask(store->write(QStringLiteral("access_token"), QStringLiteral("tok-1")));
    QStringList messages;
    // The listener refers to messages, so the subscription is declared after it and ends before
    // it.
    auto subscription = AuthFailureNotifier::instance().listen([&](const QString& m) { messages << m; });
    // The record is not emptied in this test; the sends of a row are the difference.
    const int before = sends();
    transport->push(FakeTransport::json(401, c.body));
    if (!c.signsOut) {
      // Any other 401: one refresh, one resend, which the backend refuses as well.
      transport->push(FakeTransport::json(200, Json{{"data", {{"access_token", "tok-2"}}}}));
      transport->push(FakeTransport::json(401, c.body));
    }
    auto pending = track(client->getAccountSessions());
    clock.advance(1s);
    ASSERT_TRUE(pending->done);
    EXPECT_EQ(viewOf(pending->error)->className, QStringLiteral("UnauthorizedException"));
    EXPECT_EQ(runTask(store->read(QStringLiteral("access_token"))).has_value(), !c.signsOut);
    EXPECT_EQ(messages, c.signsOut ? QStringList{QStringLiteral("Session has been revoked")} : QStringList{});
    EXPECT_EQ(sends() - before, c.signsOut ? 1 : 3);
  }
}

// An empty tokenAnswer means that no token request is expected; settles, that the caller gets a
// response in place of the failure.
struct RefreshCase {
  const char* name;
  std::optional<QString> accessCode;
  std::optional<FakeTransport::Step> tokenAnswer;
  bool settles;
  QStringList notified;
  bool tokenKept;
};

// Calls onError directly, with a refresh client that has no interceptors, so the resend carries no
// signature. The token is dropped when the backend refuses the request for a new one, answers
// without a token or no code is stored. A 5xx or a network error keeps it, because neither says
// anything about the code.
TEST(AuthInterceptorRefresh, A401FailureRefreshesTheTokenAndResendsUnsigned) {
  const RefreshCase cases[] = {
      {"refreshed",
       QStringLiteral("ZELK-1"),
       FakeTransport::json(200, Json{{"data", {{"access_token", "tok-new"}, {"session_id", "acct-9"}}}}),
       true,
       {},
       true},
      {"no access code", std::nullopt, std::nullopt, false, {QStringLiteral("No access code available")}, false},
      {"code no longer valid",
       QStringLiteral("ZELK-1"),
       FakeTransport::json(403, Json{{"message", "expired"}}),
       false,
       {QStringLiteral("Access code expired")},
       false},
      {"code refused",
       QStringLiteral("ZELK-1"),
       FakeTransport::json(401, Json{{"message", "Invalid access code"}}),
       false,
       {QStringLiteral("Access code expired")},
       false},
      {"refresh answered another refusal",
       QStringLiteral("ZELK-1"),
       FakeTransport::json(422, Json{{"message", "bad"}}),
       false,
       {QStringLiteral("Session expired")},
       false},
      {"answer without a token",
       QStringLiteral("ZELK-1"),
       FakeTransport::json(200, Json{{"data", Json::object()}}),
       false,
       {QStringLiteral("Session expired")},
       false},
      {"refresh answered 5xx", QStringLiteral("ZELK-1"), FakeTransport::json(500, Json::object()), false, {}, true},
      {"network error",
       QStringLiteral("ZELK-1"),
       FakeTransport::fail(FailureKind::connectionError, false, true),
       false,
       {},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    time::VirtualClock clock;
    auto store = std::make_shared<storage::MemorySecureStore>();
    runTask(store->write(QStringLiteral("access_token"), QStringLiteral("tok-old")));
    runTask(store->write(QStringLiteral("zelk_device_fingerprint_v1"), QStringLiteral("dev-1")));
    if (c.accessCode) {
      runTask(store->write(QStringLiteral("access_code"), *c.accessCode));
    }
    auto transport = std::make_shared<FakeTransport>();
    BaseOptions options;
    options.baseUrl = QUrl(QStringLiteral("https://backend.test"));
    HttpClient refresh(options, transport);
    AuthInterceptor auth(store, refresh, clock);
    if (c.tokenAnswer) {
      transport->push(*c.tokenAnswer);
    }
    // The answer for the resend. Rows whose refresh fails leave it unused.
    transport->push(FakeTransport::json(200, Json{{"ok", true}}));
    QStringList messages;
    auto subscription = AuthFailureNotifier::instance().listen([&](const QString& m) { messages << m; });

    HttpFailure failure(FailureKind::badResponse,
                        makeRequest(QStringLiteral("GET"), QStringLiteral("/api/v1/servers")));
    HttpResponse reply;
    reply.statusCode = 401;
    // Must not contain revoked, or the handler would clear the token without trying a refresh.
    reply.body = Json{{"message", "token expired"}};
    failure.response = reply;
    const auto step = runTask(auth.onError(failure));
    EXPECT_EQ(std::holds_alternative<Settle>(step), c.settles);
    EXPECT_EQ(messages, c.notified);
    EXPECT_EQ(runTask(store->read(QStringLiteral("access_token"))).has_value(), c.tokenKept);
    // First the token request with code and device id, then the resend with the new token and the
    // retry mark.
    if (c.settles) {
      ASSERT_EQ(transport->requests.size(), 2u);
      EXPECT_EQ(transport->requests[0].bodyBytes(), QByteArrayLiteral("{\"code\":\"ZELK-1\",\"device_id\":\"dev-1\"}"));
      EXPECT_EQ(transport->requests[1].headers.value(QStringLiteral("Authorization")),
                QStringLiteral("Bearer tok-new"));
      EXPECT_EQ(extraAs<bool>(transport->requests[1].extras, extra::kIsRetry), true);
      EXPECT_EQ(runTask(store->read(QStringLiteral("session_id"))), std::optional<QString>(QStringLiteral("acct-9")));
    }
  }
}

}  // namespace
}  // namespace zelk::api

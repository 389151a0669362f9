/*
 * Checks the client's handler chain, its header and address building, request signing and some
 * neighbours of the chain, mostly with a fake transport in place of the network. Such a test
 * scripts the replies, runs requests to their end and then reads what the transport recorded. The
 * chain tests put recording handlers into a bare HttpClient, while the signing tests go through a
 * whole ApiClient. The last tests touch state of the process: environment variables and the loaded
 * network backend.
 */
#include "app/core/api/api_client.h"
#include "app/core/api/api_test_support.h"
#include "app/core/api/http_client.h"
#include "app/core/api/interceptors/rate_limit_interceptor.h"
#include "app/core/api/interceptors/signing_interceptor.h"
#include "app/core/security/request_signer.h"
#include "foundation/storage/memory_secure_store.h"
#include "testing/support/task_helpers.h"

#include <QNetworkInformation>

#include <gtest/gtest.h>

namespace zelk::api {
namespace {

using testing::FakeTransport;
using zelk::testing::runTask;

// How a Recorder ends a step. settle has an effect only in onError; onRequest treats it as pass.
enum class Act { pass, reject, settle };

// Writes its name and the step into a log shared by the handlers of one client, so the order of
// entries is the order of calls.
class Recorder final : public Interceptor {
 public:
  Recorder(QString name, QStringList& log, Act onRequest = Act::pass, Act onError = Act::pass)
      : _name(std::move(name)), _log(log), _onRequest(onRequest), _onError(onError) {}

  QCoro::Task<RequestStep> onRequest(HttpRequest request) override {
    _log << _name + QStringLiteral(".request");
    if (_onRequest == Act::reject) {
      co_return Reject{HttpFailure(FailureKind::unknown, request, QStringLiteral("refused by ") + _name)};
    }
    co_return PassRequest{std::move(request)};
  }
  QCoro::Task<ResponseStep> onResponse(HttpResponse response) override {
    _log << _name + QStringLiteral(".response");
    co_return PassResponse{std::move(response)};
  }
  QCoro::Task<ErrorStep> onError(HttpFailure failure) override {
    _log << _name + QStringLiteral(".error");
    if (_onError == Act::settle) {
      HttpResponse settled;
      // No row scripts 299 for the transport, so a caller that sees it got this handler's answer.
      settled.statusCode = 299;
      settled.request = failure.request;
      co_return Settle{settled};
    }
    if (_onError == Act::reject) {
      co_return Reject{std::move(failure)};
    }
    co_return PassFailure{std::move(failure)};
  }

 private:
  QString _name;
  QStringList& _log;
  Act _onRequest;
  Act _onError;
};

// One row: what the transport answers, how the first handler acts on an error and the second on a
// request, and what must come of it. The other choices stay at pass.
struct ChainCase {
  const char* name;
  int replyStatus;
  Act firstOnError;
  Act secondOnRequest;
  QStringList expectedLog;
  int expectedSends;
  std::optional<int> resultStatus;  // nullopt: the request fails
};

TEST(HttpClientChain, HandlersRunInOrderAndCanPassSettleOrEnd) {
  const ChainCase cases[] = {
      {"a response passes every response handler",
       200,
       Act::pass,
       Act::pass,
       {"A.request", "B.request", "A.response", "B.response"},
       1,
       200},
      {"a 4xx reply is a response",
       404,
       Act::pass,
       Act::pass,
       {"A.request", "B.request", "A.response", "B.response"},
       1,
       404},
      {"a 5xx reply travels the error handlers",
       503,
       Act::pass,
       Act::pass,
       {"A.request", "B.request", "A.error", "B.error"},
       1,
       std::nullopt},
      {"an error handler settles with a response",
       503,
       Act::settle,
       Act::pass,
       {"A.request", "B.request", "A.error"},
       1,
       299},
      {"an error handler ends the chain",
       503,
       Act::reject,
       Act::pass,
       {"A.request", "B.request", "A.error"},
       1,
       std::nullopt},
      {"a request handler ends it unsent, skipping error handlers",
       200,
       Act::pass,
       Act::reject,
       {"A.request", "B.request"},
       0,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto transport = std::make_shared<FakeTransport>();
    transport->fallback = FakeTransport::json(c.replyStatus, Json::object());
    BaseOptions options;
    options.baseUrl = QUrl(QStringLiteral("https://backend.test"));
    HttpClient client(options, transport);
    QStringList log;
    // A is added first and runs first on the way back as well as on the way out, which is why a
    // settling A leaves no B.error in the log.
    client.addInterceptor(std::make_unique<Recorder>(QStringLiteral("A"), log, Act::pass, c.firstOnError));
    client.addInterceptor(std::make_unique<Recorder>(QStringLiteral("B"), log, c.secondOnRequest));

    std::optional<HttpResponse> response;
    try {
      response = runTask(client.send(makeRequest(QStringLiteral("GET"), QStringLiteral("/api/v1/servers"))));
    } catch (const HttpFailure&) {
    }
    EXPECT_EQ(log, c.expectedLog);
    EXPECT_EQ(int(transport->requests.size()), c.expectedSends);
    EXPECT_EQ(response ? response->statusCode : std::nullopt, c.resultStatus);
  }
}

// The ampersand inside the query value has to be encoded, or it would split the value in two; and
// a header set by the request takes the place of the default one.
TEST(HttpClientChain, DefaultHeadersComeFirstAndTheUriJoinsBasePathAndQuery) {
  auto transport = std::make_shared<FakeTransport>();
  HttpClient client(ApiClient::baseOptions(ApiClientSettings{QUrl(QStringLiteral("https://backend.test")), {}}),
                    transport);
  auto request = makeRequest(QStringLiteral("GET"), QStringLiteral("/api/v1/servers"));
  request.query.append({QStringLiteral("capabilities"), QStringLiteral("tor & more")});
  // The lower-case name replaces the default Accept instead of adding a sixth header; the
  // default's spelling and place in the order stay.
  request.headers.set(QStringLiteral("accept"), QStringLiteral("text/plain"));
  (void)runTask(client.send(request));
  ASSERT_EQ(transport->requests.size(), 1u);
  const auto& sent = transport->requests[0];
  EXPECT_EQ(sent.uri.toString(QUrl::FullyEncoded),
            QStringLiteral("https://backend.test/api/v1/servers?capabilities=tor%20%26%20more"));
  QStringList names;
  for (const auto& [name, value] : sent.headers.entries()) {
    names << name;
  }
  EXPECT_EQ(names, (QStringList{"Content-Type", "Accept", "X-Client-Type", "X-Platform", "X-App-Version"}));
  EXPECT_EQ(sent.headers.value(QStringLiteral("Accept")), QStringLiteral("text/plain"));
}

// Counts how often it is asked, which tells a kept key from one fetched each time.
class CountingKeySource final : public security::SigningKeySource {
 public:
  explicit CountingKeySource(std::optional<QByteArray> key) : _key(std::move(key)) {}
  QCoro::Task<std::optional<QByteArray>> getSigningKey() override {
    ++calls;
    co_return std::optional<QByteArray>(_key);
  }
  int calls = 0;

 private:
  std::optional<QByteArray> _key;
};

// A whole client over the fake transport and an in-memory store. Members get their initial values
// before the constructor body runs, so the body can hand out transport and store though they are
// declared below it; client is declared last and destroyed first.
struct Rig {
  explicit Rig(std::shared_ptr<security::SigningKeySource> key) {
    ApiClientDependencies deps;
    deps.secureStore = store;
    deps.signingKeySource = std::move(key);
    deps.connectivity = std::make_shared<FixedConnectivity>();
    deps.transport = transport;
    ApiClientSettings settings;
    settings.origin = QUrl(QStringLiteral("https://backend.test"));
    client = std::make_unique<ApiClient>(app::AppConfig::getConfig(), deps, settings);
  }
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
  std::shared_ptr<storage::MemorySecureStore> store = std::make_shared<storage::MemorySecureStore>();
  std::unique_ptr<ApiClient> client;
};

TEST(SigningInterceptor, SignsPathWithoutQueryWithTheKeyFetchedOnce) {
  const QByteArray key = QByteArrayLiteral("fixed-test-key");
  auto source = std::make_shared<CountingKeySource>(key);
  Rig rig(source);
  rig.transport->fallback = FakeTransport::json(200, Json{{"servers", Json::array()}});
  (void)runTask(rig.client->getServers(QStringLiteral("tor")));
  (void)runTask(rig.client->validateCode(QStringLiteral("A"), QStringLiteral("B")));
  (void)runTask(rig.client->getReferralLinks());
  ASSERT_EQ(rig.transport->requests.size(), 3u);
  EXPECT_EQ(source->calls, 1);

  for (const auto& sent : rig.transport->requests) {
    QStringList names;
    for (const auto& [name, value] : sent.headers.entries()) {
      names << name;
    }
    // Signing headers follow the defaults, in their own order.
    EXPECT_EQ(names.mid(5), (QStringList{"X-Timestamp", "X-Nonce", "X-Body-Hash", "X-Signature", "X-Device-Id"}));
    // Nonce and time differ from request to request, so both are taken from the sent headers and
    // the signature is computed again from them. The path goes in alone, without the query.
    const auto nonce = *sent.headers.value(QStringLiteral("X-Nonce"));
    const auto stamp = sent.headers.value(QStringLiteral("X-Timestamp"))->toLongLong();
    const auto expected = security::RequestSigner::sign(key, sent.method, sent.path, sent.bodyBytes(), stamp, nonce);
    EXPECT_EQ(sent.headers.value(QStringLiteral("X-Signature")), expected.signature);
    EXPECT_EQ(sent.headers.value(QStringLiteral("X-Body-Hash")), expected.bodyHash);
  }
  EXPECT_EQ(rig.transport->requests[0].headers.value(QStringLiteral("X-Body-Hash")), QString());
  EXPECT_EQ(rig.transport->requests[1].bodyBytes(), QByteArrayLiteral("{\"code\":\"A\",\"nonce\":\"B\"}"));
  EXPECT_NE(rig.transport->requests[0].headers.value(QStringLiteral("X-Nonce")),
            rig.transport->requests[1].headers.value(QStringLiteral("X-Nonce")));
}

// A plain global because qInstallMessageHandler takes a function pointer, and a lambda that
// captures something does not convert to one.
QStringList g_qtMessages;

// The signing category's lines for the life of the object.
class SigningLines {
 public:
  // The handler serves the whole process, so lines of other categories are dropped while the
  // object lives. The former handler is kept for the destructor.
  SigningLines() {
    g_qtMessages.clear();
    _previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
      if (QLatin1String(context.category) == QLatin1String("zelk.api.signing")) {
        g_qtMessages << QStringLiteral("%1 %2").arg(
            type == QtInfoMsg ? QStringLiteral("info") : QStringLiteral("other"), text);
      }
    });
  }
  ~SigningLines() { qInstallMessageHandler(_previous); }

 private:
  QtMessageHandler _previous = nullptr;
};

// Three ways of having no key: an empty one, an absent one and UnavailableSigningKeySource. Each
// gets its own client, because the reason is expected once per client.
TEST(SigningInterceptor, WithoutAKeyRequestsGoUnsignedTheHostIsAskedAgainAndTheReasonIsSaidOnce) {
  const std::shared_ptr<security::SigningKeySource> sources[] = {
      std::make_shared<CountingKeySource>(QByteArray()), std::make_shared<CountingKeySource>(std::nullopt),
      std::make_shared<security::UnavailableSigningKeySource>()};
  for (const auto& source : sources) {
    testing::LogCapture log;
    // Made before the client and destroyed after it, so it covers the client's whole life.
    SigningLines lines;
    Rig rig(source);
    for (int i = 0; i < 3; ++i) {
      (void)runTask(rig.client->getReferralDashboard());
    }
    ASSERT_EQ(rig.transport->requests.size(), 3u);
    for (const auto& sent : rig.transport->requests) {
      for (const auto& name : SigningInterceptor::kHeaders) {
        EXPECT_FALSE(sent.headers.contains(name)) << name.toStdString();
      }
    }
    // A missing host side is no error: one line at info level, none through the error log.
    EXPECT_EQ(log.lines.filter(QStringLiteral("sign")).size(), 0) << log.all().toStdString();
    ASSERT_EQ(g_qtMessages.size(), 1) << g_qtMessages.join('\n').toStdString();
    EXPECT_TRUE(g_qtMessages[0].startsWith(QStringLiteral("info Failed to sign request: ")))
        << g_qtMessages[0].toStdString();
    // Only CountingKeySource has a count; for the third source the cast gives null and the check
    // is left out. A missing key is asked for at each request, 3 times here, while a key once
    // found is fetched once.
    if (auto counting = std::dynamic_pointer_cast<CountingKeySource>(source)) {
      EXPECT_EQ(counting->calls, 3);
    }
  }
}

// Calls the handler directly, since a 429 from the transport would arrive as a response and not
// reach onError.
TEST(RateLimitInterceptor, AFailureCarryingA429EndsTheChainAsRateLimited) {
  time::VirtualClock clock;
  RateLimitInterceptor rate(clock);
  HttpFailure failure(FailureKind::badResponse, makeRequest(QStringLiteral("GET"), QStringLiteral("/x")));
  HttpResponse reply;
  reply.statusCode = 429;
  failure.response = reply;
  const auto step = runTask(rate.onError(failure));
  const auto* ended = std::get_if<Reject>(&step);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->failure.response->statusCode, 429);
  try {
    // The cause travels as an exception_ptr; throwing it again gives access to its type and
    // fields.
    std::rethrow_exception(ended->failure.error);
  } catch (const RateLimitException& e) {
    EXPECT_EQ(e.message, QStringLiteral("Rate limit exceeded"));
    EXPECT_EQ(e.code, QStringLiteral("rate_limit_exceeded"));
  } catch (...) {
    ADD_FAILURE() << "not a RateLimitException";
  }
  // onError got a copy, so the test's own failure still has its response and can be used again. A
  // 502 is left to the handlers after this one.
  failure.response->statusCode = 502;
  EXPECT_TRUE(std::holds_alternative<PassFailure>(runTask(rate.onError(failure))));
}

TEST(NetworkInformationConnectivity, AnswersFromThePlatformOrCountsAsReachable) {
  // An earlier test in the same process may have loaded the backend already, so what is checked is
  // that the constructor changes nothing.
  const bool loadedBefore = QNetworkInformation::instance() != nullptr;
  NetworkInformationConnectivity connectivity;
  // The client is made on the way to the first frame; the backend waits for the first check.
  EXPECT_EQ(QNetworkInformation::instance() != nullptr, loadedBefore);
  const auto kinds = runTask(connectivity.checkConnectivity());
  ASSERT_FALSE(kinds.isEmpty());
  // The result depends on the machine, so the expected value is chosen from the state of the
  // backend after the check.
  if (!QNetworkInformation::instance()) {
    EXPECT_EQ(kinds, QList<ConnectionKind>{ConnectionKind::other});
  } else if (QNetworkInformation::instance()->reachability() == QNetworkInformation::Reachability::Disconnected) {
    EXPECT_EQ(kinds, QList<ConnectionKind>{ConnectionKind::none});
  } else {
    EXPECT_FALSE(kinds.contains(ConnectionKind::none));
  }
}

TEST(ApiClientSettings, TheClientTalksToTheConfigurationRecordsOrigin) {
  qputenv("ZELK_API_ORIGIN", "https://elsewhere.zelk.test");
  EXPECT_EQ(ApiClientSettings::fromEnvironment().origin, QUrl(app::AppConfig::getConfig().apiBaseUrl))
      << "the origin is read once, by the record";
  qunsetenv("ZELK_API_ORIGIN");
  qputenv("ZELK_API_CA_FILE", "/nonexistent/ca.pem");
  testing::LogCapture log;
  const auto settings = ApiClientSettings::fromEnvironment();
  // The order of these checks matters: asking for extraRoots is what reads the file, so the log is
  // empty before and holds one line about the file after.
  EXPECT_TRUE(log.lines.isEmpty()) << "the file was read before a request needed it";
  EXPECT_TRUE(settings.extraRoots.isEmpty());
  EXPECT_EQ(log.lines.filter(QStringLiteral("ZELK_API_CA_FILE")).size(), 1);
  // The environment belongs to the process, and a variable left set would reach later tests.
  qunsetenv("ZELK_API_CA_FILE");
}

}  // namespace
}  // namespace zelk::api

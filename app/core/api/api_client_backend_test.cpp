// The real client against the stand-in backend over real HTTPS on loopback.

#include "app/core/api/api_client.h"
#include "app/core/api/api_test_support.h"
#include "app/core/api/interceptors/auth_failure_notifier.h"
#include "app/core/api/network_transport.h"
#include "foundation/storage/memory_secure_store.h"
#include "testing/fake_backend/fake_backend_launcher.h"
#include "testing/support/task_helpers.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zelk::api {
namespace {

using namespace std::chrono_literals;
using testing::LogCapture;
using testing::viewOf;
using zelk::testing::FakeBackend;
using zelk::testing::runTask;

// A code the backend knows: it validates as tier 2 and signs in without any setup in the test.
const QString kPremium = QStringLiteral("ZELK-DEMO-PREM-0001");

// Runs the task to its end and hands back what it threw, or a null pointer if it succeeded. Tests
// can therefore check a failure with EXPECT_TRUE and a success with EXPECT_FALSE.
template <typename T>
std::exception_ptr errorOf(QCoro::Task<T>&& task) {
  try {
    (void)runTask(std::move(task));
  } catch (...) {
    return std::current_exception();
  }
  return {};
}
// The same for tasks without a result. Overload resolution prefers this plain function to the
// template for a Task<>.
inline std::exception_ptr errorOf(QCoro::Task<>&& task) {
  try {
    runTask(std::move(task));
  } catch (...) {
    return std::current_exception();
  }
  return {};
}

// The backend logs headers as an array of name and value pairs, so the names come out in the
// logged order and a repeated header appears twice.
QStringList headerNames(const Json& logged) {
  QStringList names;
  for (const auto& pair : logged["headers"]) {
    names << QString::fromStdString(pair[0].get<std::string>());
  }
  return names;
}

// One backend serves the whole suite, while the store and the client are new for each test, since
// googletest builds a fresh fixture object every time. All clients made by makeClient share the
// test's store, so a sign-in through one holds for the others too.
class BackendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    backend = new FakeBackend;
    QString error;
    // The false asks for HTTPS; the certificate test starts a second backend with true to get
    // plain HTTP.
    ASSERT_TRUE(backend->start(false, &error)) << error.toStdString();
  }
  static void TearDownTestSuite() {
    delete backend;
    backend = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(backend);
    // The backend outlives the single test, so its tokens and request log are wiped here; the
    // request counts in the tests start from this point.
    backend->reset();
    client = makeClient(backend->origin());
  }

  // Builds a client as the program would, except for the store and a fixed connectivity answer.
  // The transport, fingerprint, key source and clock stay empty, so the client's own defaults are
  // used and requests really cross the network stack.
  std::unique_ptr<ApiClient> makeClient(QUrl origin, QString caFile = FakeBackend::caFile(),
                                        Duration receiveTimeout = 30s) {
    ApiClientDependencies deps;
    deps.secureStore = store;
    deps.connectivity = std::make_shared<FixedConnectivity>();
    ApiClientSettings settings;
    settings.origin = std::move(origin);
    // As the program has them: read by the first request.
    settings.extraRoots = ExtraRoots::fromFile(caFile, QStringLiteral("the test CA"));
    settings.receiveTimeout = receiveTimeout;
    return std::make_unique<ApiClient>(app::AppConfig::getConfig(), deps, settings);
  }

  // Signs in as the given device and stores the bearer as the application does.
  QString signIn(const QString& code = kPremium, const QString& deviceId = QStringLiteral("dev-1")) {
    // getAuthToken hands back the answer, and this helper does the storing. The two keys written
    // below are the ones later requests depend on: access_token for the bearer, access_code for
    // getting a new token after a 401.
    const auto answer = runTask(client->getAuthToken(code, deviceId, QStringLiteral("DESKTOP-TEST")));
    const auto token = QString::fromStdString(answer["data"]["access_token"].get<std::string>());
    runTask(store->write(QStringLiteral("access_token"), token));
    runTask(store->write(QStringLiteral("access_code"), code));
    return token;
  }

  // Gives the newest logged request to the path, or a null Json if there was none. An older
  // request to the same path also counts, so call it right after the request under test.
  [[nodiscard]] Json lastTo(const QString& path) const {
    const auto list = backend->requestsTo(path);
    return list.empty() ? Json() : list.back();
  }

  static inline FakeBackend* backend = nullptr;
  std::shared_ptr<storage::MemorySecureStore> store = std::make_shared<storage::MemorySecureStore>();
  std::unique_ptr<ApiClient> client;
};

TEST_F(BackendTest, SignInSendsTheExpectedBodiesAndHeaders) {
  const auto validation = runTask(client->validateCode(kPremium, QStringLiteral("nonce-1")));
  EXPECT_EQ(validation["success"], true);
  EXPECT_EQ(validation["data"]["valid"], true);
  EXPECT_EQ(validation["data"]["tier"], 2);
  const auto validate = lastTo(QStringLiteral("/api/v1/codes/validate"));
  // Compared as text, not as parsed JSON, so the order of the members and the absence of spaces
  // are part of what is checked.
  EXPECT_EQ(validate["body"], "{\"code\":\"ZELK-DEMO-PREM-0001\",\"nonce\":\"nonce-1\"}");
  auto names = headerNames(validate);
  // Host comes from the network stack and not from the base options. With it taken out, the first
  // five names must be the base headers in the order baseOptions lists them.
  names.removeAll(QStringLiteral("Host"));
  EXPECT_EQ(names.mid(0, 5), (QStringList{"Content-Type", "Accept", "X-Client-Type", "X-Platform", "X-App-Version"}));
  EXPECT_EQ(FakeBackend::header(validate, QStringLiteral("X-Platform")), QStringLiteral("windows"));
  // No signing key on this platform: unsigned, and no device header.
  EXPECT_FALSE(names.contains(QStringLiteral("X-Signature")));
  EXPECT_FALSE(names.contains(QStringLiteral("X-Device-Id")));

  // A stored token makes the check below meaningful: the token request must go out without a
  // bearer even when one is at hand.
  runTask(store->write(QStringLiteral("access_token"), QStringLiteral("stale-token")));
  const auto token = runTask(client->getAuthToken(kPremium, QStringLiteral("dev-1"), QStringLiteral("DESKTOP-TEST")));
  EXPECT_TRUE(token["data"]["access_token"].is_string());
  EXPECT_TRUE(token["data"]["session_id"].is_string());
  const auto tokenRequest = lastTo(QStringLiteral("/api/v1/auth/token"));
  EXPECT_EQ(tokenRequest["body"],
            "{\"code\":\"ZELK-DEMO-PREM-0001\",\"device_id\":\"dev-1\",\"device_name\":\"DESKTOP-TEST\",\"platform\":"
            "\"windows\"}");
  // A null QString equals an empty one, so this holds when the header is absent.
  EXPECT_EQ(FakeBackend::header(tokenRequest, QStringLiteral("Authorization")), QString());

  const auto unknown =
      viewOf(errorOf(client->getAuthToken(QStringLiteral("ZELK-NOPE"), QStringLiteral("d"), QStringLiteral("n"))));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->className, QStringLiteral("UnauthorizedException"));
  EXPECT_EQ(unknown->message, QStringLiteral("Invalid access code"));
}

// Follows one session from sign-in to revocation. Revoking the current session makes its own
// bearer invalid, so the next request is answered with 401; the client then drops the token and
// notifies its listeners instead of fetching a new one.
TEST_F(BackendTest, AccountSessionsFollowTheBearerAndRevocationSignsOut) {
  const auto token = signIn();
  auto sessions = runTask(client->getAccountSessions());
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]["is_current"], true);
  EXPECT_EQ(sessions[0]["is_revoked"], false);
  EXPECT_EQ(FakeBackend::header(lastTo(QStringLiteral("/api/v1/account/sessions")), QStringLiteral("Authorization")),
            QStringLiteral("Bearer ") + token);

  QStringList messages;
  // The subscription is declared after the list its callback captures by reference, so it is
  // destroyed before that list.
  auto subscription = AuthFailureNotifier::instance().listen([&](const QString& m) { messages << m; });
  const auto id = QString::fromStdString(sessions[0]["id"].get<std::string>());
  runTask(client->revokeAccountSession(id));
  EXPECT_EQ(backend->requestsTo(QStringLiteral("/api/v1/account/sessions/") + id)[0]["method"], "DELETE");

  const auto error = viewOf(errorOf(client->getAccountSessions()));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->className, QStringLiteral("UnauthorizedException"));
  EXPECT_EQ(error->statusCode, 401);
  // Comparing the whole list also proves that listeners were told once, not once per layer that
  // saw the 401.
  EXPECT_EQ(messages, QStringList{QStringLiteral("Session has been revoked")});
  EXPECT_FALSE(runTask(store->read(QStringLiteral("access_token"))).has_value());
  // The code itself is the state holder's to clear.
  EXPECT_TRUE(runTask(store->read(QStringLiteral("access_code"))).has_value());

  // With no token left, the missing sign-in decides the outcome before the unknown id does. A
  // signed-in client asking for an unknown id gets NotFoundException instead, as the next test
  // shows.
  const auto missing = viewOf(errorOf(client->revokeAccountSession(QStringLiteral("acct-none"))));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->className, QStringLiteral("UnauthorizedException"));
}

// Separates answers that count as "no sessions" from those that are errors. A data member that is
// an object, or a bare top-level array, gives an empty list; a data array whose elements are not
// objects throws.
TEST_F(BackendTest, AccountSessionAnswersOfOtherShapes) {
  signIn();
  const QString path = QStringLiteral("/api/v1/account/sessions");
  backend->injectFault(Json{{"path", path.toStdString()}, {"status", 200}, {"json", {{"data", Json::object()}}}});
  EXPECT_TRUE(runTask(client->getAccountSessions()).empty());
  backend->injectFault(Json{{"path", path.toStdString()}, {"status", 200}, {"raw", "[{\"id\":\"a\"}]"}});
  EXPECT_TRUE(runTask(client->getAccountSessions()).empty());
  LogCapture log;
  // In nlohmann::json a braced list becomes an object when all its elements are pairs starting
  // with a string, so {1, 2} is the array [1,2] here.
  backend->injectFault(Json{{"path", path.toStdString()}, {"status", 200}, {"json", {{"data", {1, 2}}}}});
  const auto wrong = viewOf(errorOf(client->getAccountSessions()));
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->className, QStringLiteral("ApiException"));
  // Exactly one line: the failure is logged once on its way to the caller.
  EXPECT_EQ(log.lines.filter(QStringLiteral("Get account sessions failed: ")).size(), 1);
  backend->injectFault(Json{{"path", "/api/v1/referral/dashboard"}, {"status", 200}, {"raw", "[1]"}});
  EXPECT_TRUE(viewOf(errorOf(client->getReferralDashboard())));
  backend->injectFault(
      Json{{"path", "/api/v1/account/sessions/acct-x"}, {"status", 404}, {"json", {{"message", "Session not found"}}}});
  const auto missing = viewOf(errorOf(client->revokeAccountSession(QStringLiteral("acct-x"))));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->className, QStringLiteral("NotFoundException"));
}

// The filter travels as a query pair, and without it the query is empty. The injected answers then
// show which bodies are accepted as a list.
TEST_F(BackendTest, ServerListWithAndWithoutTheTorFilter) {
  signIn();
  const auto all = runTask(client->getServers());
  QStringList ids;
  for (const auto& server : all) {
    ids << QString::fromStdString(server["id"].get<std::string>());
  }
  EXPECT_TRUE(ids.contains(QStringLiteral("worker-sgp-001")));
  EXPECT_EQ(lastTo(QStringLiteral("/api/v1/servers"))["query"], Json::array());

  const auto tor = runTask(client->getServers(QStringLiteral("tor")));
  ASSERT_EQ(tor.size(), 1u);
  EXPECT_EQ(tor[0]["id"], "worker-fra-001");
  EXPECT_EQ(lastTo(QStringLiteral("/api/v1/servers"))["query"], Json::array({Json::array({"capabilities", "tor"})}));

  // The three opening braces after "servers" build an array holding one object, [{"id":"bare"}].
  // The list is found under that key.
  backend->injectFault(Json{{"path", "/api/v1/servers"}, {"status", 200}, {"json", {{"servers", {{{"id", "bare"}}}}}}});
  const auto bare = runTask(client->getServers());
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0]["id"], "bare");
  backend->injectFault(Json{{"path", "/api/v1/servers"}, {"status", 200}, {"json", {{"data", Json::array()}}}});
  EXPECT_TRUE(runTask(client->getServers()).empty());
  // A body that does not parse gives an empty list here, while the trial request throws
  // ApiException for the same text.
  backend->injectFault(Json{{"path", "/api/v1/servers"}, {"status", 200}, {"raw", "{oops"}});
  EXPECT_TRUE(runTask(client->getServers()).empty());
}

// Fills the fields a plain connection needs, with the same id as exit and server. The optional
// parts, such as hopConfig and antiBlocking, keep their defaults and are set by the test that
// wants them.
CreateSessionRequest sessionFor(const QString& serverId) {
  CreateSessionRequest request;
  request.code = kPremium;
  request.peerPublicKey = QStringLiteral("peer-key");
  request.exitId = serverId;
  request.serverId = serverId;
  request.clientInfo = Json{{"platform", "windows"}};
  return request;
}

TEST_F(BackendTest, SessionCreationAndItsRefusals) {
  signIn();
  auto request = sessionFor(QStringLiteral("worker-sgp-001"));
  request.antiBlocking = true;
  request.hopConfig = Json{{"entry", "a"}};
  const auto created = runTask(client->createSession(request));
  EXPECT_EQ(created["success"], true);
  EXPECT_EQ(created["data"]["relay_ip"], "127.0.0.1");
  EXPECT_EQ(created["data"]["exit_id"], "worker-sgp-001");
  // Pins the exact text, including use_tor, which is sent although it is false.
  EXPECT_EQ(lastTo(QStringLiteral("/api/v1/sessions/create"))["body"],
            "{\"code\":\"ZELK-DEMO-PREM-0001\",\"peer_public_key\":\"peer-key\",\"exit_id\":\"worker-sgp-001\","
            "\"server_id\":\"worker-sgp-001\",\"client_info\":{\"platform\":\"windows\"},\"use_tor\":false,"
            "\"hop_config\":{\"entry\":\"a\"},\"antiblocking\":true}");
  // A false antiBlocking leaves its key out of the body altogether, unlike use_tor above. The
  // request object is reused, so both options have to be put back.
  request.antiBlocking = false;
  request.hopConfig.reset();
  (void)runTask(client->createSession(request));
  EXPECT_EQ(lastTo(QStringLiteral("/api/v1/sessions/create"))["body"].get<std::string>().find("antiblocking"),
            std::string::npos);

  // An empty fault means the backend answers by its own rules. An empty code, status or errors
  // means the exception must carry none, which differs from a status of 0.
  struct Case {
    const char* name;
    std::optional<Json> fault;
    QString server;
    QString className;
    std::optional<QString> code;
    std::optional<int> status;
    std::optional<Json> errors;
  };
  // The error envelope decides over the HTTP status. The rate-limited row gives a plain
  // ApiException, with retry_after moved into errors; the row whose envelope lacks status_code
  // reports 0 although HTTP said 400. Without an envelope the HTTP status rules: 403 becomes
  // ForbiddenException with the code "forbidden", not the body's "blocked". The {} in the last
  // column is an empty optional, not an empty object.
  const Case cases[] = {
      {"a full server", std::nullopt, QStringLiteral("worker-nyc-001"), "ApiException", "SERVER_AT_CAPACITY", 503, {}},
      {"rate limited",
       Json{{"status", 429},
            {"json",
             {{"success", false},
              {"error", {{"code", "RATE_LIMITED"}, {"message", "slow"}, {"status_code", 429}, {"retry_after", 30}}}}}},
       QStringLiteral("worker-sgp-001"), "ApiException", "RATE_LIMITED", 429, Json{{"retry_after", 30}}},
      {"refusal without status",
       Json{{"status", 400},
            {"json", {{"success", false}, {"error", {{"code", "SERVER_AT_CAPACITY"}, {"message", "Full"}}}}}},
       QStringLiteral("worker-sgp-001"),
       "ApiException",
       "SERVER_AT_CAPACITY",
       0,
       {}},
      {"a 4xx that is no envelope keeps its status",
       Json{{"status", 403}, {"json", {{"message", "nope"}, {"error_code", "blocked"}}}},
       QStringLiteral("worker-sgp-001"),
       "ForbiddenException",
       "forbidden",
       403,
       {}},
      {"an array answer",
       Json{{"status", 200}, {"raw", "[1]"}},
       QStringLiteral("worker-sgp-001"),
       "ApiException",
       std::nullopt,
       std::nullopt,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fault) {
      auto fault = *c.fault;
      // The rows leave out the path because it is the same for all of them.
      fault["path"] = "/api/v1/sessions/create";
      backend->injectFault(fault);
    }
    const auto error = viewOf(errorOf(client->createSession(sessionFor(c.server))));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->className, c.className);
    EXPECT_EQ(error->code, c.code);
    EXPECT_EQ(error->statusCode, c.status);
    EXPECT_EQ(error->errors, c.errors);
  }
  // The lambda is called on the spot. A 200 answer without the success and data members is wrapped
  // in them, so callers can read data either way.
  const auto wrapped = [&] {
    backend->injectFault(Json{{"path", "/api/v1/sessions/create"}, {"status", 200}, {"json", {{"id", "s1"}}}});
    return runTask(client->createSession(sessionFor(QStringLiteral("worker-sgp-001"))));
  }();
  EXPECT_EQ(wrapped, (Json{{"success", true}, {"data", {{"id", "s1"}}}}));
}

// The backend forgets every token (it restarted, or they expired): a signed-in client
// gets a new token with its stored code and sends the request once more.
TEST_F(BackendTest, AForgottenTokenIsRefreshedOnceAndTheRequestSentAgain) {
  const auto old = signIn();
  // Stores as the fingerprint the device id that signIn used, so the refresh and the first sign-in
  // can name the same device.
  runTask(store->write(QStringLiteral("zelk_device_fingerprint_v1"), QStringLiteral("dev-1")));
  QStringList messages;
  auto subscription = AuthFailureNotifier::instance().listen([&](const QString& m) { messages << m; });
  // The reset invalidates the stored bearer and also empties the request log. The paths collected
  // below are therefore just the refused request, the refresh and the resend.
  backend->reset();

  const auto servers = runTask(client->getServers());
  EXPECT_FALSE(servers.empty());
  QStringList paths;
  for (const auto& request : backend->requests()) {
    paths << QString::fromStdString(request["path"].get<std::string>());
  }
  EXPECT_EQ(paths, (QStringList{QStringLiteral("/api/v1/servers"), QStringLiteral("/api/v1/auth/token"),
                                QStringLiteral("/api/v1/servers")}));
  const auto fresh = runTask(store->read(QStringLiteral("access_token")));
  ASSERT_TRUE(fresh.has_value());
  EXPECT_NE(*fresh, old);
  // Index 2 is the resend; it has to carry the new bearer, not the one the first attempt was built
  // with.
  EXPECT_EQ(FakeBackend::header(backend->requests()[2], QStringLiteral("Authorization")),
            QStringLiteral("Bearer ") + *fresh);
  EXPECT_TRUE(messages.isEmpty());

  // A session created with the new token, as a connect does after the backend came back.
  backend->reset();
  // The same recovery for a request that changes state. The 401 came before any session existed,
  // so sending it again leaves one session, not two.
  const auto created = runTask(client->createSession(sessionFor(QStringLiteral("worker-sgp-001"))));
  EXPECT_EQ(created["success"], true);
  EXPECT_EQ(backend->vpnSessions().size(), 1u);

  // Still refused after the refresh: one refresh and one resend only.
  backend->reset();
  // A times of -1 keeps the fault in place for repeated requests, where a fault without it is used
  // up by one. The resend therefore meets a 401 as well.
  backend->injectFault(
      Json{{"path", "/api/v1/servers"}, {"status", 401}, {"json", {{"message", "Token expired"}}}, {"times", -1}});
  const auto refused = viewOf(errorOf(client->getServers()));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->className, QStringLiteral("UnauthorizedException"));
  EXPECT_EQ(backend->requestsTo(QStringLiteral("/api/v1/servers")).size(), 2u);
  EXPECT_EQ(backend->requestsTo(QStringLiteral("/api/v1/auth/token")).size(), 1u);
  // A refused resend reaches the caller as an exception but signs nobody out: the refresh itself
  // worked, so the stored code is still good.
  EXPECT_TRUE(messages.isEmpty());
}

// A code the backend no longer accepts signs the user out.
TEST_F(BackendTest, ACodeRefusedAtTheRefreshSignsOut) {
  // Both rows expect the same notice, although signing in directly with an unknown code reports
  // "Invalid access code".
  struct Case {
    const char* name;
    QString storedCode;
    QString notified;
  };
  const Case cases[] = {
      {"unknown code", QStringLiteral("ZELK-NOT-A-CODE"), QStringLiteral("Access code expired")},
      {"expired code", QStringLiteral("ZELK-DEMO-EXPD-0001"), QStringLiteral("Access code expired")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signIn();
    // The good code is replaced after the sign-in, so the session starts normally and the bad code
    // first matters when the refresh offers it. The reset that follows makes the bearer invalid
    // and so forces that refresh.
    runTask(store->write(QStringLiteral("access_code"), c.storedCode));
    backend->reset();
    QStringList messages;
    auto subscription = AuthFailureNotifier::instance().listen([&](const QString& m) { messages << m; });
    const auto error = viewOf(errorOf(client->getAccountSessions()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->className, QStringLiteral("UnauthorizedException"));
    EXPECT_EQ(messages, QStringList{c.notified});
    EXPECT_FALSE(runTask(store->read(QStringLiteral("access_token"))).has_value());
    // One request: with the refresh refused there is no new token, so nothing is sent again.
    EXPECT_EQ(backend->requestsTo(QStringLiteral("/api/v1/account/sessions")).size(), 1u);
  }
}

// Ending a session counts as done when the backend no longer knows it, so repeating the call is
// harmless. Other statuses are judged strictly: even 201 is an error here.
TEST_F(BackendTest, SessionTerminationAcceptsGoneSessions) {
  signIn();
  const auto created = runTask(client->createSession(sessionFor(QStringLiteral("worker-sgp-001"))));
  const auto id = QString::fromStdString(created["data"]["session_id"].get<std::string>());
  runTask(client->terminateSession(id, QStringLiteral("user_disconnect")));
  EXPECT_EQ(lastTo(QStringLiteral("/api/v1/sessions/") + id + QStringLiteral("/terminate"))["body"],
            "{\"reason\":\"user_disconnect\"}");
  // Already gone: 404 is success.
  runTask(client->terminateSession(id, QStringLiteral("cleanup")));

  const QString path = QStringLiteral("/api/v1/sessions/s-x/terminate");
  backend->injectFault(Json{{"path", path.toStdString()}, {"status", 201}, {"json", Json::object()}});
  const auto created201 = viewOf(errorOf(client->terminateSession(QStringLiteral("s-x"), QStringLiteral("cleanup"))));
  ASSERT_TRUE(created201);
  EXPECT_EQ(created201->className, QStringLiteral("ServerException"));
  EXPECT_EQ(created201->statusCode, 201);

  backend->injectFault(Json{
      {"path", path.toStdString()}, {"status", 429}, {"headers", {{"Retry-After", "1"}}}, {"json", Json::object()}});
  // Two faults on one path are used in the order they were injected: the first attempt gets 429
  // with Retry-After, the resend gets 204, and the caller sees a success. The count of 3 is the
  // 201 attempt above plus these two.
  backend->injectFault(Json{{"path", path.toStdString()}, {"status", 204}});
  EXPECT_FALSE(errorOf(client->terminateSession(QStringLiteral("s-x"), QStringLiteral("cleanup"))));
  EXPECT_EQ(backend->requestsTo(path).size(), 3u);

  // As a path segment ".." would climb one level, so the client rejects it with an exception of
  // its own.
  EXPECT_THROW(runTask(client->terminateSession(QStringLiteral(".."), QStringLiteral("x"))), ValidationException);
  EXPECT_EQ(backend->requestsTo(path).size(), 3u);
}

// Whatever an id holds, it reaches the backend as exactly one path segment.
TEST_F(BackendTest, IdsReachTheBackendAsOneSegment) {
  // The encoded text is what must appear in the raw request path; id is what the backend must read
  // back after decoding.
  struct Case {
    QString id;
    std::string encoded;
  };
  // The characters that could change the path's meaning are percent-encoded: the slashes in
  // "../../codes/validate" become %2F, so it cannot turn into a call to another endpoint, and
  // "100%" becomes "100%25", so its percent sign is not read as the start of an escape. The last
  // row shows that a long id is not cut.
  const Case cases[] = {
      {QStringLiteral("a+b"), "a%2Bb"},
      {QStringLiteral("../../codes/validate"), "..%2F..%2Fcodes%2Fvalidate"},
      {QStringLiteral("c2Vzcw=="), "c2Vzcw%3D%3D"},
      {QStringLiteral("100%"), "100%25"},
      {QStringLiteral("a b"), "a%20b"},
      {QString(300, QLatin1Char('x')), std::string(300, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    // The reset drops the token along with the log, so every row signs in again and the indices
    // below start at that sign-in.
    backend->reset();
    signIn();
    // Unknown to the backend: gone counts as terminated, the other two are not found.
    EXPECT_FALSE(errorOf(client->terminateSession(c.id, QStringLiteral("cleanup"))));
    const auto revoked = viewOf(errorOf(client->revokeAccountSession(c.id)));
    ASSERT_TRUE(revoked);
    EXPECT_EQ(revoked->className, QStringLiteral("NotFoundException"));
    const auto confirmed = viewOf(errorOf(client->qrAuthConfirm(c.id)));
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->className, QStringLiteral("NotFoundException"));

    const auto sent = backend->requests();
    ASSERT_EQ(sent.size(), 4u);  // the sign-in first
    const std::string id = c.id.toStdString();
    EXPECT_EQ(sent[1]["path"], "/api/v1/sessions/" + c.encoded + "/terminate");
    // The path alone would not prove the point. The segments show that the backend splits before
    // it decodes and gets the whole id back in one piece.
    EXPECT_EQ(sent[1]["segments"], (Json{"api", "v1", "sessions", id, "terminate"}));
    EXPECT_EQ(sent[2]["path"], "/api/v1/account/sessions/" + c.encoded);
    EXPECT_EQ(sent[2]["segments"], (Json{"api", "v1", "account", "sessions", id}));
    EXPECT_EQ(sent[3]["path"], "/api/v1/auth/qr/confirm/" + c.encoded);
    EXPECT_EQ(sent[3]["segments"], (Json{"api", "v1", "auth", "qr", "confirm", id}));
  }

  const auto before = backend->requests().size();
  // These three have no usable encoded form: an empty id leaves no segment, and URL handling
  // treats dot segments as navigation even when they are percent-encoded. They are refused
  // instead.
  for (const auto& id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
    SCOPED_TRACE(id.toStdString());
    EXPECT_THROW(runTask(client->terminateSession(id, QStringLiteral("x"))), ValidationException);
    EXPECT_THROW(runTask(client->revokeAccountSession(id)), ValidationException);
    EXPECT_THROW(runTask(client->qrAuthConfirm(id)), ValidationException);
  }
  // An unchanged count proves that the exceptions came before anything was sent.
  EXPECT_EQ(backend->requests().size(), before);
}

TEST_F(BackendTest, QrConfirmationIsOneTime) {
  signIn();
  // The backend knows this code right after a reset. The first confirmation uses it up, so the
  // second finds nothing.
  runTask(client->qrAuthConfirm(QStringLiteral("qr-demo-0001")));
  const auto again = viewOf(errorOf(client->qrAuthConfirm(QStringLiteral("qr-demo-0001"))));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->className, QStringLiteral("NotFoundException"));
  EXPECT_EQ(again->message, QStringLiteral("QR code not found or expired"));
}

// Runs without a sign-in, since a trial is how a device gets its first code. The answer's fields
// are read at the top level, with no data member around them.
TEST_F(BackendTest, TrialOncePerDevice) {
  const auto trial = runTask(client->requestTrial(QStringLiteral("dev-9")));
  EXPECT_TRUE(QString::fromStdString(trial["access_code"].get<std::string>()).startsWith(QStringLiteral("ZELK-FREE-")));
  EXPECT_EQ(trial["package_type"], "basic");
  const auto again = viewOf(errorOf(client->requestTrial(QStringLiteral("dev-9"))));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->className, QStringLiteral("ForbiddenException"));
  EXPECT_EQ(again->message, QStringLiteral("Trial period has ended"));

  // A new device id keeps the once-per-device rule out of the way, so the exception can come from
  // the malformed body alone.
  backend->injectFault(Json{{"path", "/api/v1/auth/trial"}, {"status", 200}, {"raw", "{oops"}});
  const auto malformed = viewOf(errorOf(client->requestTrial(QStringLiteral("dev-10"))));
  ASSERT_TRUE(malformed);
  EXPECT_EQ(malformed->className, QStringLiteral("ApiException"));
}

// Callers get the payload without its envelope. For the two list calls, packages and queue, a bare
// top-level array is accepted as well.
TEST_F(BackendTest, PaymentAndReferralAnswersAreUnwrapped) {
  signIn();
  const auto packages = runTask(client->getPackages());
  ASSERT_EQ(packages.size(), 3u);
  EXPECT_EQ(packages[1]["name"], "premium");
  backend->injectFault(Json{{"path", "/api/v1/payment/packages"}, {"status", 200}, {"raw", "[{\"id\":9}]"}});
  EXPECT_EQ(runTask(client->getPackages()), (JsonList{Json{{"id", 9}}}));
  // The status is not examined: an error body without packages is an empty list.
  backend->injectFault(Json{{"path", "/api/v1/payment/packages"}, {"status", 404}, {"json", {{"message", "x"}}}});
  EXPECT_TRUE(runTask(client->getPackages()).empty());

  EXPECT_EQ(runTask(client->getReferralDashboard())["points_balance"], 120);
  EXPECT_TRUE(runTask(client->getAvailableBonuses())["bonuses"].is_array());
  EXPECT_EQ(runTask(client->getReferralLinks())["share_url"], "https://zelk.test/r/ZELK-REF-DEMO");
  EXPECT_EQ(runTask(client->getReferralQueue()).size(), 1u);
  backend->injectFault(
      Json{{"path", "/api/v1/referral/queue"}, {"status", 200}, {"raw", "[{\"id\":\"a\"},{\"id\":\"b\"}]"}});
  EXPECT_EQ(runTask(client->getReferralQueue()).size(), 2u);
}

// Walks the HTTP statuses through the client and checks the class, status and code of each
// exception. The session is kept across the rows, so the 401 row refreshes the token and the later
// rows go on with the new one.
TEST_F(BackendTest, StatusesMapToTheErrorFamilyOverHttps) {
  signIn();
  struct Case {
    int status;
    Json body;
    QString className;
    std::optional<int> expectedStatus;
    std::optional<QString> code;
  };
  // The exception's status is not always the one received: 400 is reported as a
  // ValidationException with 422. The code comes from the body for 402 and 418, from error_code
  // and code respectively, while the other rows carry the fixed code of their class.
  const Case cases[] = {
      {400, Json{{"message", "bad"}}, "ValidationException", 422, "validation_error"},
      {401, Json{{"message", "who"}}, "UnauthorizedException", 401, "unauthorized"},
      {402, Json{{"message", "pay"}, {"error_code", "payment_required"}}, "ServerException", 402, "payment_required"},
      {403, Json{{"message", "no"}}, "ForbiddenException", 403, "forbidden"},
      {404, Json{{"message", "gone"}}, "NotFoundException", 404, "not_found"},
      {418, Json{{"code", "teapot"}}, "ServerException", 418, "teapot"},
      {422, Json{{"message", "bad"}, {"errors", {{"name", {"required"}}}}}, "ValidationException", 422,
       "validation_error"},
      {429, Json{{"message", "slow"}}, "RateLimitException", 429, "rate_limit_exceeded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // A 401 is answered again after the token's refresh, as a backend that still refuses it.
    backend->injectFault(Json{{"path", "/api/v1/referral/dashboard"},
                              {"status", c.status},
                              {"json", c.body},
                              {"times", c.status == 401 ? 2 : 1}});
    const auto error = viewOf(errorOf(client->getReferralDashboard()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->className, c.className);
    EXPECT_EQ(error->statusCode, c.expectedStatus);
    EXPECT_EQ(error->code, c.code);
  }
  // Eight rows make nine requests, the extra one being the resend after the 401. The 429 row has
  // no Retry-After and is not sent again, unlike the termination test's 429, which has one.
  EXPECT_EQ(backend->requestsTo(QStringLiteral("/api/v1/referral/dashboard")).size(), std::size(cases) + 1);
}

// A lost reply leaves open whether the backend acted. A read can be repeated regardless, but a
// repeated session request could create a second session, so it fails at once.
TEST_F(BackendTest, DroppedAndSlowRepliesAreRetriedOnlyWhereSafe) {
  signIn();
  // A read whose connection drops is sent again and succeeds.
  backend->injectFault(Json{{"path", "/api/v1/referral/links"}, {"drop", true}});
  EXPECT_EQ(runTask(client->getReferralLinks())["share_url"], "https://zelk.test/r/ZELK-REF-DEMO");
  EXPECT_EQ(backend->requestsTo(QStringLiteral("/api/v1/referral/links")).size(), 2u);

  // A session request that went out is never sent twice.
  backend->injectFault(Json{{"path", "/api/v1/sessions/create"}, {"drop", true}});
  const auto dropped = viewOf(errorOf(client->createSession(sessionFor(QStringLiteral("worker-sgp-001")))));
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->className, QStringLiteral("NetworkException"));
  EXPECT_EQ(backend->requestsTo(QStringLiteral("/api/v1/sessions/create")).size(), 1u);

  // This client shares the signed-in store but waits just 300 ms for an answer. The backend holds
  // its reply for 2000 ms, so the client gives up first.
  auto impatient = makeClient(backend->origin(), FakeBackend::caFile(), 300ms);
  backend->injectFault(Json{{"path", "/api/v1/sessions/create"}, {"delay_ms", 2000}});
  const auto slow = viewOf(errorOf(impatient->createSession(sessionFor(QStringLiteral("worker-sgp-001")))));
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->className, QStringLiteral("TimeoutException"));
  EXPECT_EQ(slow->dataKind, FailureKind::receiveTimeout);
  // Two in total: the dropped request above and this slow one, neither of them repeated.
  EXPECT_EQ(backend->requestsTo(QStringLiteral("/api/v1/sessions/create")).size(), 2u);
}

// A certificate from an unknown root stops the connection before the request is sent, which the
// unchanged request count confirms. Plain HTTP is refused for a remote host and accepted on
// loopback.
TEST_F(BackendTest, CertificatesAreVerifiedAndPlainHttpOnlyOnLoopback) {
  auto untrusting = makeClient(backend->origin(), FakeBackend::unrelatedCaFile());
  const auto before = backend->requests().size();
  // Here the transport's own failure is examined through failureOf; the calls after it show the
  // same kind carried inside the mapped exception.
  const auto failure = testing::failureOf(errorOf(untrusting->validateCode(kPremium, QStringLiteral("n"))));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, FailureKind::badCertificate);
  const auto mapped = viewOf(errorOf(untrusting->getReferralLinks()));
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->className, QStringLiteral("ApiException"));
  EXPECT_EQ(mapped->dataKind, FailureKind::badCertificate);
  // Requests sent over a connection of their own are verified the same way.
  const auto token = viewOf(errorOf(untrusting->getAuthToken(kPremium, QStringLiteral("d"), QStringLiteral("n"))));
  ASSERT_TRUE(token);
  EXPECT_EQ(token->dataKind, FailureKind::badCertificate);
  EXPECT_EQ(backend->requests().size(), before);

  // The host lies in a block reserved for documentation, so no real machine would be contacted
  // even if the refusal did not happen.
  auto remotePlain = makeClient(QUrl(QStringLiteral("http://192.0.2.10:8080")));
  const auto refused = viewOf(errorOf(remotePlain->getReferralLinks()));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message, QStringLiteral("Refused to send: the backend origin must use https"));

  // A second backend, separate from the suite's, because that one speaks HTTPS. It goes away with
  // this test.
  FakeBackend plain;
  QString error;
  ASSERT_TRUE(plain.start(true, &error)) << error.toStdString();
  auto local = makeClient(plain.origin());
  EXPECT_EQ(runTask(local->validateCode(kPremium, QStringLiteral("n")))["data"]["valid"], true);
}

TEST_F(BackendTest, NoSecretReachesALogLine) {
  // Starts before the sign-in, so lines written while the code and the token are first handled are
  // captured too.
  LogCapture log;
  const auto token = signIn();
  // Failures are provoked on purpose, as error paths are where request details tend to reach a
  // log: first a refused session request whose body holds the access code, then a dropped token
  // request.
  backend->injectFault(
      Json{{"path", "/api/v1/sessions/create"},
           {"status", 400},
           {"json", {{"success", false}, {"error", {{"code", "SERVER_AT_CAPACITY"}, {"message", "Full"}}}}}});
  EXPECT_TRUE(errorOf(client->createSession(sessionFor(QStringLiteral("worker-sgp-001")))));
  backend->injectFault(Json{{"path", "/api/v1/auth/token"}, {"drop", true}});
  EXPECT_TRUE(errorOf(client->getAuthToken(kPremium, QStringLiteral("dev-1"), QStringLiteral("n"))));
  auto untrusting = makeClient(backend->origin(), FakeBackend::unrelatedCaFile());
  EXPECT_TRUE(errorOf(untrusting->validateCode(kPremium, QStringLiteral("n"))));
  // This value travels in the URL path and not in the body, so a log line that printed the failed
  // URL would reveal it.
  EXPECT_TRUE(errorOf(untrusting->qrAuthConfirm(QStringLiteral("qr-demo-0002"))));
  // Guards the checks below: with nothing captured they would pass without proving anything.
  ASSERT_GE(log.lines.size(), 4);
  const auto all = log.all();
  EXPECT_FALSE(all.contains(token));
  EXPECT_FALSE(all.contains(kPremium));
  // Catches a logged Authorization header even if its token is not the one obtained above.
  EXPECT_FALSE(all.contains(QStringLiteral("Bearer")));
  EXPECT_FALSE(all.contains(QStringLiteral("qr-demo-0002")));
}

}  // namespace
}  // namespace zelk::api

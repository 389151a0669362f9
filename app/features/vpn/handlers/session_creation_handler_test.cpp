/*
 * Drives SessionCreationHandler against a fake backend and checks the exact request bodies, the
 * selections that must stop before a request, and how bad answers and refusals come back. A case
 * starts with fresh(), puts its settings into the stores, calls create() and looks at the result
 * variant, the recorded requests or the logged lines. The stores, the clock and the log are shared
 * by the cases of one test, so a case has to overwrite or clear what the one before it left.
 */
#include "app/features/vpn/handlers/session_creation_handler.h"

#include "app/core/services/logger.h"
#include "app/features/multihop/multihop_local_datasource.h"
#include "app/features/multihop/multihop_repository_impl.h"
#include "foundation/di/service_locator.h"
#include "foundation/i18n/translator.h"
#include "foundation/storage/memory_preferences_store.h"
#include "foundation/storage/memory_secure_store.h"
#include "testing/fake_backend/fake_backend_launcher.h"
#include "testing/support/backend_fixture.h"
#include "testing/support/task_helpers.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace zelk::vpn {
namespace {

using zelk::testing::FakeBackend;
using Ds = multihop::MultihopLocalDatasourceImpl;

const QString kCode = QStringLiteral("ZELK-DEMO-PREM-0001");
const QString kCreatePath = QStringLiteral("/api/v1/sessions/create");

// The handler puts only the id into the request, so the country and city can stay the same for
// every case.
servers::Server server(const QString& id) {
  servers::Server s;
  s.id = id;
  s.country = QStringLiteral("DE");
  s.city = QStringLiteral("Frankfurt");
  return s;
}

// Runs the task to its end, moving the client's virtual clock on while nothing else is due.
template <typename T>
T runAdvancing(time::VirtualClock& clock, QCoro::Task<T> task) {
  return testing::runAdvancing(clock, std::move(task), std::chrono::milliseconds(100), std::chrono::milliseconds(0));
}

class SessionCreationHandlerTest : public ::testing::Test {
 protected:
  // The order matters: fresh() signs in through the client, so the client comes first, and the
  // settings service must be in the container before the first create(), because the
  // AntiBlockingHandler is made without one and looks it up then.
  void SetUp() override {
    QString error;
    // A fatal failure here ends the setup, and gtest then does not run the test body.
    ASSERT_TRUE(backend.start(false, &error)) << error.toStdString();
    client = testing::clientOver(backend, secureStore, &clock);
    fresh();

    // The container is shared by the whole process, so whatever an earlier test registered is
    // dropped before this test's service goes in.
    di::ServiceLocator::instance().reset();
    di::ServiceLocator::instance().registerSingleton(std::make_shared<AntiBlockingSettingsService>(secureStore));
    handler = std::make_unique<SessionCreationHandler>(
        client, std::make_shared<multihop::MultihopRepositoryImpl>(std::make_shared<Ds>(prefs)),
        std::make_shared<AntiBlockingHandler>());
    app::Logger::setSink([this](const QString& line) { logged.append(line); });
  }

  void TearDown() override {
    // The sink holds a pointer to this fixture, so it has to be removed before the fixture is
    // destroyed.
    app::Logger::setSink({});
    di::ServiceLocator::instance().reset();
  }

  // A reset stand-in and a new sign-in on it.
  void fresh() {
    // Cases compare the whole list of recorded bodies with what they expect, so they rely on this
    // reset to drop the requests of the case before.
    backend.reset();
    const auto token =
        zelk::testing::runTask(client->getAuthToken(kCode, QStringLiteral("dev-1"), QStringLiteral("PC")));
    // The token goes into the store the client was built over, replacing the one from the sign-in
    // before the reset.
    zelk::testing::runTask(secureStore->write(
        QStringLiteral("access_token"), QString::fromStdString(token["data"]["access_token"].get<std::string>())));
  }

  void select(bool enabled, std::optional<QString> entry, std::optional<QString> middle, std::optional<QString> exit) {
    prefs->setBool(Ds::kEnabledKey, enabled);
    // A missing id removes its key, so no value of an earlier case stays behind, while an empty
    // text is stored as it is; the two are different inputs to the handler.
    for (const auto& [key, value] : {std::pair{Ds::kEntryKey, entry}, {Ds::kMiddleKey, middle}, {Ds::kExitKey, exit}}) {
      if (value) {
        prefs->setString(key, *value);
      } else {
        prefs->remove(key);
      }
    }
  }

  // The setting is stored as text. Removing the key instead gives the default, which is on.
  void antiBlocking(bool on) {
    zelk::testing::runTask(secureStore->write(QStringLiteral("anti_blocking_enabled"), on ? "true" : "false"));
  }

  // The code and the peer key are the same in every call, which lets the expected bodies be
  // written out in full.
  SessionCreationResult create(bool useTor = false, const QString& serverId = QStringLiteral("worker-fra-001")) {
    return runAdvancing(clock, handler->createSession(kCode, QStringLiteral("peer-key="), server(serverId), useTor));
  }

  // The bodies are returned as the raw recorded text, so comparing them checks the order of the
  // keys as well as their values.
  [[nodiscard]] std::vector<std::string> sentBodies() {
    std::vector<std::string> bodies;
    for (const auto& request : backend.requestsTo(kCreatePath)) {
      bodies.push_back(request["body"].get<std::string>());
    }
    return bodies;
  }

  FakeBackend backend;
  time::VirtualClock clock;
  std::shared_ptr<storage::MemorySecureStore> secureStore = std::make_shared<storage::MemorySecureStore>();
  std::shared_ptr<storage::MemoryPreferencesStore> prefs = std::make_shared<storage::MemoryPreferencesStore>();
  // Declared after the backend, the clock and the stores, and therefore destroyed before them.
  std::shared_ptr<api::ApiClient> client;
  std::unique_ptr<SessionCreationHandler> handler;
  QStringList logged;
};

TEST_F(SessionCreationHandlerTest, RequestBodies) {
  // These two parts are the same in every expected body. The ids between them also stay
  // worker-fra-001 in all the cases, since that server is both the chosen one and the multihop
  // entry.
  const std::string head = R"({"code":"ZELK-DEMO-PREM-0001","peer_public_key":"peer-key=",)";
  const std::string clientInfo =
      R"("client_info":{"client_type":"mobile","platform":"windows","protocol_version":"v1"},)";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool useTor;
    std::string body;
  };
  // Options that are off must be absent from the body, not false or null: "antiblocking" appears
  // only in the first case and "hop_config" only with a selection, while "use_tor" is written
  // either way. "middle_id" stands last in the three-hop block because the handler adds it after
  // the other keys.
  const std::vector<Case> cases = {
      {"fresh store: anti-blocking on, no hop", [] {}, false,
       head + R"("exit_id":"worker-fra-001","server_id":"worker-fra-001",)" + clientInfo +
           R"("use_tor":false,"antiblocking":true})"},
      {"two hops with anti-blocking off",
       [this] {
         antiBlocking(false);
         select(true, QStringLiteral("worker-fra-001"), std::nullopt, QStringLiteral("worker-nyc-001"));
       },
       false,
       head + R"("exit_id":"worker-fra-001","server_id":"worker-fra-001",)" + clientInfo +
           R"("use_tor":false,"hop_config":{"type":"2-hop","protocol":"hysteria2","entry_id":"worker-fra-001",)"
           R"("exit_id":"worker-nyc-001"}})"},
      {"three hops with anti-blocking off",
       [this] {
         antiBlocking(false);
         select(true, QStringLiteral("worker-fra-001"), QStringLiteral("worker-sgp-001"),
                QStringLiteral("worker-nyc-001"));
       },
       false,
       head + R"("exit_id":"worker-fra-001","server_id":"worker-fra-001",)" + clientInfo +
           R"("use_tor":false,"hop_config":{"type":"3-hop","protocol":"hysteria2","entry_id":"worker-fra-001",)"
           R"("exit_id":"worker-nyc-001","middle_id":"worker-sgp-001"}})"},
      {"anti-blocking off, no selection, tor", [this] { antiBlocking(false); }, true,
       head + R"("exit_id":"worker-fra-001","server_id":"worker-fra-001",)" + clientInfo + R"("use_tor":true})"},
  };
  for (const auto& c : cases) {
    fresh();
    // With the selection and the anti-blocking key both gone, the defaults apply again, which is
    // why the first case has nothing to arrange.
    prefs->clear();
    zelk::testing::runTask(secureStore->remove(QStringLiteral("anti_blocking_enabled")));
    c.arrange();
    const auto result = create(c.useTor);
    const auto* success = std::get_if<SessionCreationSuccess>(&result);
    // Reports the backend's message and code before the assertion below ends the test, as the
    // variant's index alone would not tell why the request was refused.
    if (const auto* refused = std::get_if<SessionCreationApiError>(&result)) {
      ADD_FAILURE() << c.name << ": " << refused->error.toString().toStdString() << " "
                    << refused->error.code.value_or("-").toStdString();
    }
    ASSERT_NE(success, nullptr) << c.name << " result kind " << result.index();
    EXPECT_TRUE(success->session.sessionId.startsWith(QStringLiteral("sess-"))) << c.name;
    EXPECT_EQ(success->session.endpoint, QStringLiteral("localhost:8443")) << c.name;
    EXPECT_TRUE(success->data.contains("reality_public_key")) << c.name;
    // A list with one element also proves that exactly one request was sent.
    EXPECT_EQ(sentBodies(), std::vector<std::string>{c.body}) << c.name;
  }
}

// These selections have to be refused locally with a translated message. The first case clashes
// with Tor and with anti-blocking at once and expects the Tor message, which fixes the order of
// the two checks.
TEST_F(SessionCreationHandlerTest, SelectionsThatSendNothing) {
  struct Case {
    const char* name;
    bool antiBlockingOn;
    bool useTor;
    bool enabled;
    // No value leaves the key out of the store, whereas "" stores an empty id; the handler has to
    // treat both as missing.
    std::optional<QString> entry;
    std::optional<QString> exit;
    QString key;
  };
  const std::vector<Case> cases = {
      {"tor with a selection, anti-blocking on", true, true, true, "worker-fra-001", "worker-nyc-001",
       "multihop.incompatible_with_tor"},
      {"tor with a selection, anti-blocking off", false, true, true, "worker-fra-001", "worker-nyc-001",
       "multihop.incompatible_with_tor"},
      {"a selection with anti-blocking on", true, false, true, "worker-fra-001", "worker-nyc-001",
       "multihop.incompatible_with_adaptive"},
      {"enabled with an empty entry", false, false, true, "", "worker-nyc-001", "multihop.select_entry"},
      {"enabled without an exit", false, false, true, "worker-fra-001", std::nullopt, "multihop.select_exit"},
  };
  for (const auto& c : cases) {
    fresh();
    antiBlocking(c.antiBlockingOn);
    select(c.enabled, c.entry, std::nullopt, c.exit);
    const auto result = create(c.useTor);
    const auto* error = std::get_if<SessionCreationMultihopError>(&result);
    ASSERT_NE(error, nullptr) << c.name;
    // The expected key goes through the same translation as the handler's message, so the
    // comparison does not depend on the wording of the texts.
    EXPECT_EQ(error->message, i18n::tr(c.key)) << c.name;
    // An empty list shows that the handler returned before it called the client.
    EXPECT_TRUE(sentBodies().empty()) << c.name;
  }
}

// Three unusable answers must take three different paths: null data returns its own message
// without a log line, data that cannot be mapped logs a parse failure, and data that is a text
// reaches the outer catch.
TEST_F(SessionCreationHandlerTest, AnswersThatCannotBeUsed) {
  auto goodData = Json::parse(R"({"session_id":"s","mode":"m","relay_domain":"r.example","tls_sni":"t",
    "relay_port":443,"user_uuid":"u","reality_public_key":"k","reality_short_id":"i","flow":"f",
    "fingerprint":"c","exit_id":"e","routing":"x"})");
  auto withoutPort = goodData;
  // What is left is still an object, so this answer passes the checks on "data" and fails only in
  // the mapping step.
  withoutPort.erase("relay_port");
  struct Case {
    const char* name;
    Json answer;
    QString message;
    QString log;
  };
  const std::vector<Case> cases = {
      {"data null", Json{{"success", true}, {"data", nullptr}},
       QStringLiteral("Invalid session response: missing data field"), QString()},
      {"data without relay_port", Json{{"success", true}, {"data", withoutPort}},
       QStringLiteral("Failed to parse session data"), QStringLiteral("Failed to parse session data")},
      {"data not an object", Json{{"success", true}, {"data", "text"}}, QStringLiteral("Failed to create session"),
       QStringLiteral("Unexpected error during session creation")},
  };
  for (const auto& c : cases) {
    fresh();
    // The lines are counted per case, so everything logged up to here has to go first.
    logged.clear();
    // With status 200 the client hands the answer over as a success, and it is the handler's own
    // checks that turn it down.
    backend.injectFault(Json{{"path", kCreatePath.toStdString()}, {"status", 200}, {"json", c.answer}});
    const auto result = create();
    const auto* error = std::get_if<SessionCreationError>(&result);
    ASSERT_NE(error, nullptr) << c.name << " kind " << result.index();
    EXPECT_EQ(error->message, c.message) << c.name;
    const auto parseLines = logged.filter(QStringLiteral("Failed to parse session data"));
    const auto unexpectedLines = logged.filter(QStringLiteral("Unexpected error during session creation"));
    // The expected line must appear once and the other one not at all; for null data both counts
    // are zero.
    EXPECT_EQ(parseLines.size(), c.log == QLatin1String("Failed to parse session data") ? 1 : 0) << c.name;
    EXPECT_EQ(unexpectedLines.size(), c.log == QLatin1String("Unexpected error during session creation") ? 1 : 0)
        << c.name;
  }

  // A refusal keeps the backend's code and its wait.
  fresh();
  backend.injectFault(Json{{"path", kCreatePath.toStdString()},
                           {"status", 429},
                           {"json", Json::parse(R"({"success":false,"error":{"code":"RATE_LIMITED",
                             "message":"Too many","status_code":429,"retry_after":45}})")}});
  const auto refused = create();
  const auto* apiError = std::get_if<SessionCreationApiError>(&refused);
  ASSERT_NE(apiError, nullptr) << refused.index();
  EXPECT_EQ(apiError->error.code, QStringLiteral("RATE_LIMITED"));
  // The details are optional, and the test must stop here when there are none, because the next
  // line dereferences them.
  ASSERT_TRUE(apiError->error.errors.has_value());
  EXPECT_EQ((*apiError->error.errors)["retry_after"], 45);

  // An unknown server is the backend's refusal too.
  fresh();
  // No fault is injected here: the fake backend itself refuses an id it does not know.
  const auto unknown = create(false, QStringLiteral("nowhere-1"));
  const auto* notFound = std::get_if<SessionCreationApiError>(&unknown);
  ASSERT_NE(notFound, nullptr);
  EXPECT_EQ(notFound->error.code, QStringLiteral("SERVER_NOT_FOUND"));
}

}  // namespace
}  // namespace zelk::vpn

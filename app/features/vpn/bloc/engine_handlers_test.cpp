#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include "app/core/services/logger.h"
#include "testing/support/backend_fixture.h"
#include "app/features/vpn/bloc/connection_event_handler.h"
#include "app/features/vpn/bloc/state_restoration_handler.h"
#include "app/features/vpn/bloc/tor_handler.h"
#include "app/features/vpn/bloc/vpn_session_manager.h"
#include "foundation/storage/memory_preferences_store.h"

namespace zelk::vpn {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

using testing::runAdvancing;

// One row of the termination table: the fault to inject, the retries allowed and the status the
// manager must report.
struct TerminationCase {
  const char* name;
  int status;  // 0: no fault, the stand-in answers itself
  int delayMs;
  // Decides between two outcomes for the same answer: a 502 gives willRetry with 1 and failed with
  // 0.
  int maxRetries;
  SessionTerminationStatus expected;
};

class SessionManagerTest : public ::testing::TestWithParam<TerminationCase> {
 protected:
  void SetUp() override {
    const auto error = backend.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // The sink captures this fixture, so TearDown() has to replace it before the fixture is
    // destroyed; a later log line would otherwise write into a dead list.
    app::Logger::setSink([this](const QString& line) { logged.append(line); });
  }
  void TearDown() override { app::Logger::setSink({}); }

  testing::BackendFixture backend;
  QStringList logged;
};

TEST_P(SessionManagerTest, ClassifiesTheAnswer) {
  const auto& c = GetParam();
  const QString id = QStringLiteral("sess-x");
  if (c.status != 0 || c.delayMs != 0) {
    // For a row with a nonzero status the body says success false, even for 200. The "ok" row
    // still expects success, so that outcome cannot rest on the body's flag.
    Json fault{{"path", QStringLiteral("/api/v1/sessions/%1/terminate").arg(id).toStdString()},
               {"status", c.status == 0 ? 200 : c.status},
               {"json", {{"success", c.status == 0}, {"error", {{"code", "x"}, {"message", "refused"}}}}},
               {"times", 5}};
    if (c.delayMs) {
      fault["delay_ms"] = c.delayMs;
    }
    backend.backend.injectFault(fault);
  }
  VpnSessionManager manager(backend.client, backend.clock);
  // The 2 s limit runs on virtual time, ten times faster than real time only where the answer
  // is late on purpose; elsewhere at real pace, so a loaded machine's slow exchanges (a 401
  // takes three) never pass for a silent backend.
  const auto step = c.delayMs > 0 ? 10ms : 1ms;
  // At 10 ms a step the 2 s limit is used up after roughly 200 ms of real time, well before the
  // answer delayed by 1500 ms, so the late row meets the limit first.
  const auto result = runAdvancing(
      backend.clock,
      manager.terminateSession(QStringLiteral("code"), DisconnectionReason::userRequested, id, c.maxRetries), step);
  EXPECT_EQ(result.status, c.expected);
  // A pending retry hands back the session and the reason, which identify what is still to be
  // ended.
  if (c.expected == SessionTerminationStatus::willRetry) {
    EXPECT_EQ(result.sessionId, id);
    EXPECT_EQ(result.reason, DisconnectionReason::userRequested);
  }
  // A final failure has to leave both an error in the result and a line in the log.
  if (c.expected == SessionTerminationStatus::failed) {
    EXPECT_TRUE(result.error.has_value());
    EXPECT_FALSE(logged.isEmpty());
  }
  // Requests and retries still under way finish before the client and the clock go.
  QElapsedTimer wait;
  wait.start();
  // The bound is real time: 600 ms, or 2100 ms for the row delayed by 1500 ms. Each turn sleeps
  // about 1 ms but adds 50 ms of virtual time, so retry delays elapse quickly while real answers
  // still have time to arrive.
  while (wait.elapsed() < c.delayMs + 600) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
    backend.clock.advance(50ms);
  }
}

// An unknown session, 401 and 403 all count as already terminated, since nothing is left to end
// with them. A 502 or a late answer may be tried again; a 400 fails at once even though a retry is
// allowed.
INSTANTIATE_TEST_SUITE_P(
    Answers, SessionManagerTest,
    ::testing::Values(TerminationCase{"unknownSessionIsAlreadyGone", 0, 0, 1,
                                      SessionTerminationStatus::alreadyTerminated},
                      TerminationCase{"ok", 200, 0, 1, SessionTerminationStatus::success},
                      TerminationCase{"forbidden", 403, 0, 1, SessionTerminationStatus::alreadyTerminated},
                      TerminationCase{"unauthorized", 401, 0, 1, SessionTerminationStatus::alreadyTerminated},
                      TerminationCase{"badGateway", 502, 0, 1, SessionTerminationStatus::willRetry},
                      TerminationCase{"badGatewayNoRetries", 502, 0, 0, SessionTerminationStatus::failed},
                      TerminationCase{"badRequest", 400, 0, 1, SessionTerminationStatus::failed},
                      TerminationCase{"slowerThanTwoSeconds", 200, 1500, 1, SessionTerminationStatus::willRetry}),
    [](const ::testing::TestParamInfo<TerminationCase>& info) { return std::string(info.param.name); });

// One row for an abandoned session: the backend's answer, how the session gets into the registry,
// and what the registry and the log must hold afterwards.
struct AbandonedCase {
  const char* name;
  int status;  // 0: the stand-in answers itself
  // Asks terminateAbandoned() to enter the session itself; listedBefore has the test enter it
  // beforehand instead.
  bool enterFirst;
  bool listedBefore;
  QStringList listedAfter;
  bool logged;
};

class AbandonedSessionTest : public ::testing::TestWithParam<AbandonedCase> {
 protected:
  void SetUp() override {
    const auto error = backend.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    app::Logger::setSink([this](const QString& line) { logged.append(line); });
  }
  void TearDown() override { app::Logger::setSink({}); }

  // Reads the stored text directly instead of asking the registry, so the test sees what would
  // survive a restart of the service. A key that was never written counts as an empty list.
  [[nodiscard]] QStringList listed() const {
    const auto text = preferences->getString(app::SessionRegistryServiceImpl::kKey).value_or(QStringLiteral("[]"));
    QStringList ids;
    for (const auto& entry : nlohmann::json::parse(text.toStdString())) {
      ids.append(QString::fromStdString(entry["id"].get<std::string>()));
    }
    return ids;
  }

  testing::BackendFixture backend;
  QStringList logged;
  // Shared with the registry under test, which lets listed() read what that registry stored.
  std::shared_ptr<storage::MemoryPreferencesStore> preferences = std::make_shared<storage::MemoryPreferencesStore>();
};

TEST_P(AbandonedSessionTest, EndsTheSessionAndKeepsTheRegistryEntryOnlyWhileItLives) {
  const auto& c = GetParam();
  const QString id = QStringLiteral("sess-lost");
  if (c.status != 0) {
    backend.backend.injectFault({{"path", QStringLiteral("/api/v1/sessions/%1/terminate").arg(id).toStdString()},
                                 {"status", c.status},
                                 {"json", {{"success", c.status < 300}, {"error", {{"code", "x"}, {"message", "no"}}}}},
                                 {"times", 5}});
  }
  auto registry = std::make_shared<app::SessionRegistryServiceImpl>(backend.client, preferences);
  if (c.listedBefore) {
    // The values travel as parameters, which are copied into the coroutine's own frame; captures
    // would live in the temporary lambda instead. Returning true gives the helper a value to hand
    // back.
    runAdvancing(backend.clock, [](std::shared_ptr<app::SessionRegistryService> r, QString s) -> QCoro::Task<bool> {
      co_await r->addSession(s);
      co_return true;
    }(registry, id));
  }
  VpnSessionManager manager(backend.client, backend.clock, std::chrono::seconds(60));
  EXPECT_TRUE(runAdvancing(backend.clock,
                           [](VpnSessionManager& m, std::shared_ptr<app::SessionRegistryService> r, QString s,
                              bool enter) -> QCoro::Task<bool> {
                             // The manager is passed by reference, which holds because it is a
                             // local of the test and the task is run to its end before the test
                             // goes on.
                             co_await m.terminateAbandoned(r, QStringLiteral("code"), s, enter);
                             co_return true;
                           }(manager, registry, id, c.enterFirst)));
  EXPECT_EQ(listed(), c.listedAfter);
  // Compared with the expected flag rather than just required, so an orderly end that logs a
  // failure breaks the test too.
  EXPECT_EQ(logged.join('\n').contains(QLatin1String("Failed to terminate orphaned session")), c.logged)
      << logged.join('\n').toStdString();
  // Gathers the reason from the body of each terminate request the backend recorded, in the order
  // of its list. The path filter leaves out other requests, such as those the registry may send.
  const auto reasons = [&] {
    QStringList out;
    for (const auto& request : backend.backend.requests()) {
      if (QString::fromStdString(request["path"].get<std::string>()).endsWith(QLatin1String("/terminate"))) {
        const auto body = Json::parse(request["body"].get<std::string>(), nullptr, false);
        out.append(QString::fromStdString(body.value("reason", "")));
      }
    }
    return out;
  }();
  // Must come before first(), which may not be called on an empty list.
  ASSERT_FALSE(reasons.isEmpty());
  // terminateAbandoned() is given no reason by the caller, so this text is its own choice.
  EXPECT_EQ(reasons.first(), QStringLiteral("connection_error"));
}

// After 200 and 404 the session is gone and its entry must be too, including the entry made by the
// call itself in the first row. After 400 and 502 it may still live, so the entry stays for a
// later cleanup and the failure is logged.
INSTANTIATE_TEST_SUITE_P(
    Answers, AbandonedSessionTest,
    ::testing::Values(AbandonedCase{"endedAndEnteredFirst", 200, true, false, {}, false},
                      AbandonedCase{"endedAndListedBefore", 200, false, true, {}, false},
                      AbandonedCase{"alreadyGone", 404, false, true, {}, false},
                      AbandonedCase{"refusedStaysForCleanup", 400, true, false, {"sess-lost"}, true},
                      AbandonedCase{"backendDownStaysForCleanup", 502, false, true, {"sess-lost"}, true}),
    [](const ::testing::TestParamInfo<AbandonedCase>& info) { return std::string(info.param.name); });

TEST(DisconnectionReasonTest, WireTexts) {
  // The backend's text is not the enumerator's name: userRequested is sent as "user_request".
  // Deriving one from the other would break the exchange.
  EXPECT_EQ(wireText(DisconnectionReason::userRequested), QStringLiteral("user_request"));
  EXPECT_EQ(wireText(DisconnectionReason::serverSwitch), QStringLiteral("server_switch"));
  EXPECT_EQ(toString(DisconnectionReason::error), QStringLiteral("DisconnectionReason.error"));
}

// ---------------------------------------------------------------------------------------

class RestorationHandlerTest : public ::testing::Test {
 protected:
  // Builds a handler over a fixed server list, or over a lookup that fails. The lambda copies both
  // arguments because it is called after this method has returned.
  StateRestorationHandler handler(QList<servers::Server> listed, bool failLookup = false) {
    return StateRestorationHandler([] { return status(VpnConnectionState::connected); },
                                   [listed, failLookup](bool) { return servers(listed, failLookup); }, clock);
  }
  static QCoro::Task<VpnConnectionState> status(VpnConnectionState s) { co_return s; }
  static QCoro::Task<QList<servers::Server>> servers(QList<servers::Server> listed, bool fail) {
    if (fail) {
      // Thrown inside a coroutine, so it surfaces where the lookup is awaited and not where it is
      // called.
      throw std::runtime_error("no list");
    }
    co_return listed;
  }
  RestorationResult restore(StateRestorationHandler& h, Json info) {
    return testing::runTask(h.restoreFromConnectionInfo(std::move(info)));
  }

  time::VirtualClock clock;
};

TEST_F(RestorationHandlerTest, ReadsTheRecordedValues) {
  servers::Server listed;
  listed.id = QStringLiteral("worker-fra-001");
  listed.country = QStringLiteral("Germany");
  auto h = handler({listed});
  struct Case {
    Json latency;
    int expected;
  };
  // Text and whole numbers are taken as they are, and 42.9 is cut to 42. "x" and true yield no
  // latency, so the listed server's 0 remains. The country check below shows that filling in the
  // latency keeps the listed server's other values.
  for (const auto& c : {Case{"42", 42}, Case{42.9, 42}, Case{7, 7}, Case{"x", 0}, Case{true, 0}}) {
    const auto result =
        restore(h, Json{{"server_id", "worker-fra-001"}, {"session_id", "s"}, {"server_latency_ms", c.latency}});
    ASSERT_EQ(result.status, RestorationStatus::success);
    EXPECT_EQ(result.server->latency, c.expected) << c.latency.dump();
    EXPECT_EQ(result.server->country, QStringLiteral("Germany"));
    EXPECT_EQ(result.sessionId, QStringLiteral("s"));
  }
}

TEST_F(RestorationHandlerTest, PlaceholdersAndFailures) {
  auto h = handler({});
  // A record without a server, or with the id "unknown", is a placeholder and not an error.
  EXPECT_EQ(restore(h, Json{{"session_id", "s"}}).status, RestorationStatus::placeholder);
  EXPECT_EQ(restore(h, Json{{"server_id", "unknown"}}).status, RestorationStatus::placeholder);
  // Values of the wrong type are errors: a number as the id here, a text for the Tor flag on the
  // next line.
  EXPECT_EQ(restore(h, Json{{"server_id", 5}}).status, RestorationStatus::error);
  EXPECT_EQ(restore(h, Json{{"server_id", "a"}, {"use_tor", "yes"}}).status, RestorationStatus::error);
  // This fits into 64 bits but lies far beyond 8,640,000,000,000,000 ms, the largest instant
  // accepted, so working out the elapsed time throws and the result is an error.
  EXPECT_EQ(restore(h, Json{{"server_id", "a"}, {"connected_at", std::int64_t(9'000'000'000'000'000'000)}}).status,
            RestorationStatus::error);

  // A server the list does not know, or no list at all, is made from the record.
  for (bool failLookup : {false, true}) {
    // Both rounds must end alike: an empty list finds no match, and a failing lookup is caught,
    // after which the server is made from the record.
    auto lookup = handler({}, failLookup);
    const auto result = restore(lookup, Json{{"server_id", "gone"}, {"server_city", "Oslo"}, {"use_tor", true}});
    ASSERT_EQ(result.status, RestorationStatus::success);
    // The record names no country, so the defaults show. The city is taken over, and the "tor"
    // capability follows from use_tor.
    EXPECT_EQ(result.server->country, QStringLiteral("Unknown"));
    EXPECT_EQ(result.server->countryCode, QStringLiteral("XX"));
    EXPECT_EQ(result.server->city, QStringLiteral("Oslo"));
    EXPECT_EQ(result.server->capabilities, QStringList{QStringLiteral("tor")});
    EXPECT_TRUE(result.useTor);
  }
}

TEST_F(RestorationHandlerTest, ElapsedTimeRule) {
  const auto now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
  constexpr std::int64_t hour = 3'600'000;
  const auto at = now.toMSecsSinceEpoch();
  EXPECT_EQ(StateRestorationHandler::elapsedSince(0, now), time::Duration(0));
  // 24 h 59 min is 89,940,000 ms, which whole-number division turns into 24 hours, still under the
  // limit. Exactly 25 hours reaches it and counts as zero.
  EXPECT_EQ(StateRestorationHandler::elapsedSince(at - 24 * hour - 59 * 60'000, now),
            time::Duration(24 * hour + 59 * 60'000));
  EXPECT_EQ(StateRestorationHandler::elapsedSince(at - 25 * hour, now), time::Duration(0));
  // A start one second in the future gives a negative span, which also becomes zero.
  EXPECT_EQ(StateRestorationHandler::elapsedSince(at + 1000, now), time::Duration(0));
}

// ---------------------------------------------------------------------------------------

TEST(ConnectionEventHandlerTest, TurnsReportsIntoStates) {
  // The handler is const, and what each call decides on comes in through the context, the report
  // and the instant, so one instance serves all the checks.
  const ConnectionEventHandler handler;
  const auto now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
  servers::Server server;
  server.id = QStringLiteral("a");
  // Positional, in the order of the context's fields: after the session id come an empty start
  // time, assigned IP and relay IP, then port 0, no Tor and no last error.
  ConnectionEventContext context{
      VpnConnecting{server, std::nullopt}, false, server, QStringLiteral("s"), {}, {}, {}, 0, false, {}};

  const auto down = handler.handleStateChange(context, VpnConnectionState::disconnected, now);
  EXPECT_EQ(std::get<ConnectionEventEmitState>(down).sideEffects, (ConnectionEventSideEffects{true, true, true}));

  const auto up = handler.handleStateChange(context, VpnConnectionState::connected, now);
  // The context holds no start time, so the connection counts as starting now.
  EXPECT_EQ(std::get<VpnConnected>(std::get<ConnectionEventEmitState>(up).state).connectedFor, time::Duration(0));

  auto noSession = context;
  noSession.currentSessionId.reset();
  const auto corrupt =
      std::get<ConnectionEventEmitError>(handler.handleStateChange(noSession, VpnConnectionState::connected, now));
  // Connected without a session id is treated as corrupt state: an error with its own code, and
  // the third side effect is off, unlike in the plain disconnect above.
  EXPECT_EQ(corrupt.code, QStringLiteral("session_id_missing"));
  EXPECT_EQ(corrupt.sideEffects, (ConnectionEventSideEffects{true, true, false}));

  // While servers are being switched, a connected report must not replace the switching state.
  auto switching = context;
  switching.currentState = VpnSwitchingServer{server, server, QString(), {}};
  EXPECT_TRUE(std::holds_alternative<ConnectionEventIgnored>(
      handler.handleStateChange(switching, VpnConnectionState::connected, now)));

  const auto error =
      std::get<ConnectionEventEmitError>(handler.handleStateChange(context, VpnConnectionState::error, now));
  // With no last error in the context a general text stands in, and no code is made up.
  EXPECT_EQ(error.message, QStringLiteral("Connection error"));
  EXPECT_FALSE(error.code.has_value());

  // Without a server there is nothing to show as connecting or reconnecting to, so both reports
  // are dropped.
  auto noServer = context;
  noServer.currentServer.reset();
  EXPECT_TRUE(std::holds_alternative<ConnectionEventIgnored>(
      handler.handleStateChange(noServer, VpnConnectionState::reconnecting, now)));
  EXPECT_TRUE(std::holds_alternative<ConnectionEventIgnored>(
      handler.handleStateChange(noServer, VpnConnectionState::connecting, now)));
}

}  // namespace
}  // namespace zelk::vpn

namespace zelk::vpn {
namespace {

// ---------------------------------------------------------------------------------------

class TorHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tor::TorExitIpServiceSettings settings;
    // Nothing here may reach outside the machine: a closed local port answers every lookup.
    for (auto* origin :
         {&settings.torCheckOrigin, &settings.ipEchoOrigin, &settings.ipInfoOrigin, &settings.geoIpOrigin}) {
      *origin = QUrl(QStringLiteral("http://127.0.0.1:9"));
    }
    service = std::make_shared<tor::TorExitIpService>(settings, clock);
    // The state is read through the lambda at each call, so a test can change the member after the
    // handler is built. Events are only collected, never acted on.
    handler = std::make_unique<TorHandler>(
        service, [this] { return state; }, [this](VpnEvent e) { events.push_back(std::move(e)); }, clock);
    VpnConnected up;
    up.useTor = true;
    state = up;
  }
  void TearDown() override {
    // Tracking stops and the service is disposed first; then a minute of virtual time and one
    // round of the event loop let leftover timers and replies run out while the members they may
    // use still exist.
    handler->stopTracking();
    service->dispose();
    clock.advance(60s);
    QCoreApplication::processEvents();
  }

  // Declared first so that it is destroyed last, after the service and the handler that were built
  // with it.
  time::VirtualClock clock;
  std::shared_ptr<tor::TorExitIpService> service;
  std::unique_ptr<TorHandler> handler;
  VpnState state;
  std::vector<VpnEvent> events;
};

TEST_F(TorHandlerTest, WithoutTorNothingIsTracked) {
  handler->handleTorEnabledConnection(false);
  EXPECT_FALSE(handler->isTracking());
  clock.advance(5s);
  EXPECT_TRUE(events.empty());
}

TEST_F(TorHandlerTest, WithTorTheFirstCheckComesAfterThreeSeconds) {
  handler->handleTorEnabledConnection(true);
  EXPECT_TRUE(handler->isTracking());
  // Brackets the delay: nothing at 2.9 s, exactly one check by 3.1 s.
  clock.advance(2900ms);
  EXPECT_TRUE(events.empty());
  clock.advance(200ms);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<CheckTorExitIp>(events[0]), CheckTorExitIp{false});
}

TEST_F(TorHandlerTest, StoppingWithinThreeSecondsCancelsTheCheck) {
  handler->handleTorEnabledConnection(true);
  clock.advance(1s);
  handler->stopTracking();
  EXPECT_FALSE(handler->isTracking());
  // Brings the time to 6 s after the start, well past the moment the check was due.
  clock.advance(5s);
  EXPECT_TRUE(events.empty());
}

TEST_F(TorHandlerTest, ACheckOutsideATorConnectionSaysWhy) {
  state = VpnDisconnected{};
  EXPECT_EQ(testing::runTask(handler->checkExitIp()).status, TorCheckStatus::notConnected);
  // A default VpnConnected has Tor off, unlike the one from SetUp(), which separates this answer
  // from not being connected at all.
  state = VpnConnected{};
  EXPECT_EQ(testing::runTask(handler->checkExitIp()).status, TorCheckStatus::torNotEnabled);
}

}  // namespace
}  // namespace zelk::vpn

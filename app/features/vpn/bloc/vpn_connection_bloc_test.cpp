#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>

#include "app/features/vpn/bloc/vpn_bloc_test_support.h"

namespace zelk::vpn {
namespace {

using namespace test;
using Json = nlohmann::ordered_json;

class VpnConnectionBlocTest : public ::testing::Test, public BlocFixture {
 protected:
  // start() answers with an error text that is empty on success. The fatal assertion makes gtest
  // skip the test body when the fixture did not come up, while TearDown still runs.
  void SetUp() override {
    const auto error = start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  }
  void TearDown() override { stop(); }

  // The terminate requests' reasons, in order.
  QStringList terminationReasons() {
    QStringList out;
    for (const auto& request : terminations()) {
      // Parsing runs with exceptions off, so a malformed body gives a discarded value, which is no
      // object. It then adds an empty string, which keeps one entry per request and lets a
      // comparison with the expected list fail visibly.
      const auto body = Json::parse(request["body"].get<std::string>(), nullptr, false);
      out.append(body.is_object() ? QString::fromStdString(body.value("reason", "")) : QString());
    }
    return out;
  }
  QStringList terminatedIds() {
    QStringList out;
    for (const auto& request : terminations()) {
      // Splitting /api/v1/sessions/ID/terminate at the slashes gives an empty field 0, then api,
      // v1 and sessions, so the id is field 4.
      out.append(QString::fromStdString(request["path"].get<std::string>()).section('/', 4, 4));
    }
    return out;
  }
};

TEST_F(VpnConnectionBlocTest, StartUpPublishesDisconnectedAndAppliesTheKillSwitchSetting) {
  setKillSwitchSetting(true);
  // A record left by an earlier run, while the service is not set up as connected. There is
  // nothing to restore, so start-up has to delete it instead of offering a stale session.
  preferences->setString(VpnConnectionBloc::kRestoreKey, R"({"server_id":"worker-fra-001","session_id":"s"})");
  makeBloc();
  EXPECT_TRUE(until([this] { return in<VpnDisconnected>(); }));
  EXPECT_FALSE(preferences->contains(VpnConnectionBloc::kRestoreKey));
  EXPECT_EQ(recorder.calls, std::vector<bool>{true});
}

TEST_F(VpnConnectionBlocTest, AConnectGoesThroughConnectingToConnectedAndIsRecorded) {
  makeBloc();
  ASSERT_TRUE(connectFully());
  // The start-up state came before anyone listened.
  ASSERT_EQ(kinds(), (QStringList{"VpnConnecting", "VpnConnecting", "VpnConnected"}));
  // A connect publishes VpnConnecting twice, once at its beginning and once when the session
  // exists and the tunnel is being started. Other tests tell from the number of these states how
  // far an attempt got.
  EXPECT_EQ(std::get<VpnConnecting>(states[0]).statusText, QStringLiteral("Initializing..."));
  EXPECT_EQ(std::get<VpnConnecting>(states[1]).statusText, QStringLiteral("Establishing secure tunnel..."));
  const auto& up = std::get<VpnConnected>(bloc->state());
  EXPECT_EQ(up.server.id, QStringLiteral("worker-fra-001"));
  EXPECT_EQ(up.connectedFor, time::Duration(0));
  EXPECT_EQ(registryIds(), QStringList{up.sessionId});
  ASSERT_TRUE(port->lastConfig);
  EXPECT_EQ(port->lastConfig->sessionId, up.sessionId);
  EXPECT_EQ(recorder.calls, std::vector<bool>{false});

  // Exactly 100 ms pass between the connection and the checks, so the recorded start has to lie
  // 100 ms before now. A start time taken at any later moment of this step would not match.
  advance(100ms);
  const auto record = Json::parse(preferences->getString(VpnConnectionBloc::kRestoreKey).value_or("").toStdString());
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) {
    keys.push_back(key);
  }
  // Json is the ordered variant, which keeps keys as they stand in the text, so this checks the
  // order of the fields as well as their names.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"server_id", "session_id", "server_country", "server_city", "server_country_code",
                                      "connected_at", "use_tor", "server_latency_ms", "worker_endpoint"}));
  EXPECT_EQ(record["session_id"], up.sessionId.toStdString());
  EXPECT_EQ(record["server_latency_ms"], 12);
  EXPECT_EQ(record["connected_at"], backend.clock.now().toMSecsSinceEpoch() - 100);
}

TEST_F(VpnConnectionBlocTest, TwoQuickConnectsMakeOneSessionAndALaterConnectIsHandled) {
  makeBloc();
  connect();
  connect();
  ASSERT_TRUE(until([this] { return in<VpnConnected>(); }));
  advance(200ms);
  // The second connect arrived while the first was still under way and was dropped: it made no
  // session, did not call the port and did not move the generation on.
  EXPECT_EQ(creates(), 1);
  EXPECT_EQ(port->connectCalls, 1);
  EXPECT_EQ(bloc->connectionGeneration(), 1);

  // Once connected, a connect to another server is no duplicate any more. It gets its own session
  // and tunnel start, which makes two of each.
  connect(QStringLiteral("worker-sgp-001"));
  EXPECT_TRUE(until([this] { return port->connectCalls == 2 && in<VpnConnected>(); }));
  EXPECT_EQ(creates(), 2);
}

TEST_F(VpnConnectionBlocTest, ADisconnectDuringSessionCreationEndsTheNewSessionSilently) {
  setKillSwitchSetting(true);
  makeBloc();
  recorder.calls.clear();
  // The log line is the signal for the exact moment wanted: the bloc has announced the create
  // request but has no session yet. Adding the disconnect from inside the listener places it there
  // without depending on timing. If that log text changes, the disconnect is not sent and the wait
  // below fails.
  auto hook = app::DebugLogService::instance().changes().listen([this](const QStringList& lines) {
    if (!lines.isEmpty() && lines.last().endsWith(QLatin1String("Requesting VPN session from server..."))) {
      bloc->add(DisconnectVpn{});
    }
  });
  connect();
  // The create request still reaches the backend, so a session comes into being after the user has
  // given up. It has to be terminated, or it would stay open on the server with nobody using it.
  ASSERT_TRUE(until([this] { return creates() == 1 && terminations().size() == 1; }));
  advance(3s);
  hook = {};
  EXPECT_TRUE(in<VpnDisconnected>());
  EXPECT_EQ(count<VpnError>(), 0);
  EXPECT_EQ(count<VpnConnected>(), 0);
  EXPECT_EQ(kinds(), (QStringList{"VpnConnecting", "VpnDisconnecting", "VpnDisconnected"}));
  // The abandoned connect ends this session itself, hence the error reason. The disconnect had no
  // session id to end at that point.
  EXPECT_EQ(terminationReasons(), QStringList{"connection_error"});
  EXPECT_TRUE(registryIds().isEmpty());
  EXPECT_FALSE(bloc->currentSessionId());
  EXPECT_EQ(port->connectCalls, 0);
  EXPECT_FALSE(bloc->userInitiatedDisconnect());
  // Off at the connect, on at the end of the user's disconnect, nothing from the old attempt.
  EXPECT_EQ(recorder.calls, (std::vector<bool>{false, true}));
}

TEST_F(VpnConnectionBlocTest, ADisconnectDuringTheTunnelStartCancelsItWithoutAnError) {
  setKillSwitchSetting(true);
  makeBloc();
  recorder.calls.clear();
  port->holdConnect = true;
  connect();
  ASSERT_TRUE(until([this] { return port->connectCalls == 1; }));
  // Read while the tunnel start is held, when the bloc already has its session, to compare with
  // the id that is terminated later.
  const auto sessionId = bloc->currentSessionId().value_or(QString());
  bloc->add(DisconnectVpn{});
  ASSERT_TRUE(until([this] { return in<VpnDisconnected>() && terminations().size() == 1; }));
  // Three seconds outlast the 2 s delay of a termination retry, so a late second request, error or
  // kill switch call would show up in the checks below.
  advance(3s);
  EXPECT_EQ(count<VpnError>(), 0);
  EXPECT_EQ(count<VpnConnected>(), 0);
  EXPECT_EQ(kinds(), (QStringList{"VpnConnecting", "VpnConnecting", "VpnDisconnecting", "VpnDisconnected"}));
  EXPECT_EQ(terminatedIds(), QStringList{sessionId});
  // Here the session already belonged to the bloc, so the disconnect ends it as the user's
  // request, and the cancelled connect must not send a second termination. Compare the disconnect
  // during session creation, where the reason is connection_error.
  EXPECT_EQ(terminationReasons(), QStringList{"user_request"});
  EXPECT_TRUE(registryIds().isEmpty());
  EXPECT_FALSE(port->running);
  EXPECT_EQ(recorder.calls, (std::vector<bool>{false, true}));
}

TEST_F(VpnConnectionBlocTest, AConnectDuringADisconnectSupersedesItAndTheKillSwitchStaysOff) {
  setKillSwitchSetting(true);
  makeBloc();
  ASSERT_TRUE(connectFully());
  recorder.calls.clear();
  // The disconnect waits up to 2 s for a report that never comes.
  port->announceDisconnected = false;
  bloc->add(DisconnectVpn{});
  // 500 ms lies well inside the 2 s wait, so the disconnect is still pending when the new connect
  // arrives.
  advance(500ms);
  ASSERT_TRUE(in<VpnDisconnecting>());
  port->announceDisconnected = true;
  connect(QStringLiteral("worker-sgp-001"));
  ASSERT_TRUE(until([this] { return in<VpnConnected>() && port->connectCalls == 2; }));
  // Runs past the end of the old disconnect's wait. Had it survived the new connect, it would now
  // publish VpnDisconnected or turn the kill switch on over a live tunnel.
  advance(4s);
  EXPECT_TRUE(in<VpnConnected>());
  EXPECT_EQ(std::get<VpnConnected>(bloc->state()).server.id, QStringLiteral("worker-sgp-001"));
  EXPECT_EQ(count<VpnDisconnected>(), 0);
  EXPECT_FALSE(bloc->userInitiatedDisconnect());
  // The one call is the new connect turning block mode off. The replaced disconnect must not add
  // its closing switch to on, which would come after it.
  EXPECT_EQ(recorder.calls, std::vector<bool>{false});

  // A later unasked-for disconnected report of the new tunnel is not ignored.
  port->states.add(VpnConnectionState::disconnected);
  EXPECT_TRUE(until([this] { return in<VpnDisconnected>(); }));
}

TEST_F(VpnConnectionBlocTest, AConnectDuringASwitchLeavesTheSwitchWithoutEffect) {
  makeBloc();
  ASSERT_TRUE(connectFully());
  bloc->add(SwitchServer{server(QStringLiteral("worker-nyc-001")), kCode, false});
  ASSERT_TRUE(until([this] { return count<VpnSwitchingServer>() == 2; }));
  // During the 300 ms pause before the switch's own connect.
  connect(QStringLiteral("worker-sgp-001"));
  ASSERT_TRUE(until([this] { return in<VpnConnected>() && port->connectCalls == 2; }));
  advance(3s);
  // One session for the first connect and one for worker-sgp-001. A third would mean that the
  // switch went on to its own connect after the pause, although a newer connect had taken its
  // place.
  EXPECT_EQ(creates(), 2);
  EXPECT_EQ(std::get<VpnConnected>(bloc->state()).server.id, QStringLiteral("worker-sgp-001"));
  // The old session, ended by the switch, is cleaned from the registry by the new connect.
  EXPECT_EQ(terminationReasons(), (QStringList{"server_switch", "cleanup"}));
}

TEST_F(VpnConnectionBlocTest, ASwitchPublishesItsStatesThenConnectsToTheNewServer) {
  setKillSwitchSetting(true);
  makeBloc();
  ASSERT_TRUE(connectFully());
  // Marks where the switch's states begin, so that those of the first connect stay out of the
  // comparison.
  const auto before = states.size();
  recorder.calls.clear();
  bloc->add(SwitchServer{server(QStringLiteral("worker-sgp-001")), kCode, false});
  ASSERT_TRUE(until([this] { return in<VpnConnected>() && port->connectCalls == 2; }))
      << kinds().join(",").toStdString();
  QStringList after;
  for (auto i = before; i < states.size(); ++i) {
    after.append(stateName(states[i]));
  }
  EXPECT_EQ(after, (QStringList{"VpnSwitchingServer", "VpnSwitchingServer", "VpnConnecting", "VpnConnecting",
                                "VpnConnected"}));
  EXPECT_EQ(std::get<VpnSwitchingServer>(states[before]).status, QStringLiteral("vpn.disconnecting_from_country"));
  EXPECT_EQ(std::get<VpnSwitchingServer>(states[before + 1]).statusArgs.value("countryName"),
            QStringLiteral("Germany"));
  EXPECT_EQ(std::get<VpnConnected>(bloc->state()).server.id, QStringLiteral("worker-sgp-001"));
  // On once the old tunnel is down, off again at the new connect.
  EXPECT_EQ(recorder.calls, (std::vector<bool>{true, false}));
}

// One way for a connect to fail and the state it must end in. Each row sets either an injected
// answer, which refuses the session, or a tunnel failure, which comes after the session was made.
// The code and retryable values are compared for VpnError rows; the permission and location states
// are checked by their message.
struct RefusalCase {
  const char* name;
  Json fault;  // injected answer of the create request; null for a tunnel failure
  // Sets "retry_after" to this many seconds after the engine's now.
  std::optional<VpnException> tunnelFailure;
  QString kind;
  QString message;
  std::optional<QString> code;
  bool retryable;
  // The table is built before a test has its clock, so a row can hold just a distance in seconds.
  // The test body turns it into an instant.
  std::optional<int> retryAfterFromNow = std::nullopt;
};

class ConnectFailureTest : public VpnConnectionBlocTest, public ::testing::WithParamInterface<RefusalCase> {};

// Builds an injected answer for the create path. The status goes in twice, as the HTTP status and
// inside the error body, and retry_after is left out altogether when not given, so the default
// wait can be tested too.
Json refusal(const char* code, int status, std::optional<std::int64_t> retryAfter = {}) {
  Json error{{"code", code}, {"message", "refused"}, {"status_code", status}};
  if (retryAfter) {
    error["retry_after"] = *retryAfter;
  }
  return Json{
      {"path", "/api/v1/sessions/create"}, {"status", status}, {"json", {{"success", false}, {"error", error}}}};
}

TEST_P(ConnectFailureTest, EndsInItsStateWithTheKillSwitchBackOn) {
  const auto& c = GetParam();
  setKillSwitchSetting(true);
  makeBloc();
  recorder.calls.clear();
  if (!c.fault.is_null()) {
    // Works on a copy because the row is shared and const. The value is an instant in seconds
    // since the epoch: with the clock at 1000 and a distance of 90, the backend answers 1090.
    auto fault = c.fault;
    if (c.retryAfterFromNow) {
      fault["json"]["error"]["retry_after"] = backend.clock.now().toSecsSinceEpoch() + *c.retryAfterFromNow;
    }
    backend.backend.injectFault(fault);
  }
  port->failure = c.tunnelFailure;
  connect();
  // The check for published states matters: before the connect has begun the bloc is not in
  // VpnConnecting either, and the wait would end at once.
  ASSERT_TRUE(until([this] { return !states.empty() && !in<VpnConnecting>(); }));
  advance(3s);
  ASSERT_EQ(stateName(bloc->state()), c.kind);
  if (const auto* error = std::get_if<VpnError>(&bloc->state())) {
    if (c.retryAfterFromNow) {
      // Virtual time runs on while the loopback request is answered, so the wait shown is
      // somewhat below the instant's distance at the start.
      const auto match =
          QRegularExpression(R"(^Too many connection attempts\. Please wait (\d+)s before trying again\.$)")
              .match(error->message);
      ASSERT_TRUE(match.hasMatch()) << error->message.toStdString();
      // For a distance of 90 any shown wait from 60 to 90 passes. More than 90 would mean the
      // instant was misread, for example taken for a duration.
      EXPECT_LE(match.captured(1).toInt(), *c.retryAfterFromNow);
      EXPECT_GE(match.captured(1).toInt(), *c.retryAfterFromNow - 30);
    } else {
      EXPECT_TRUE(c.message.split('|').contains(error->message)) << error->message.toStdString();
    }
    EXPECT_EQ(error->code, c.code);
    EXPECT_EQ(error->retryable, c.retryable);
    EXPECT_TRUE(error->debugInfo.has_value());
  } else if (const auto* permission = std::get_if<VpnPermissionRequired>(&bloc->state())) {
    EXPECT_EQ(permission->message, c.message);
  } else if (const auto* location = std::get_if<VpnMacOSLocationError>(&bloc->state())) {
    EXPECT_EQ(location->message, c.message);
    EXPECT_FALSE(location->isTranslocated);
  }
  EXPECT_EQ(count<VpnConnected>(), 0);
  // Off when the connect begins, on again when it has failed. A failed connect must not leave
  // block mode off against the stored setting, nor switch it twice.
  EXPECT_EQ(recorder.calls, (std::vector<bool>{false, true}));
  EXPECT_FALSE(bloc->currentSessionId());
  // Only a failure of the tunnel leaves a session to clean up; a refused create request never
  // produced one.
  if (c.tunnelFailure) {
    // The created session was ended as an error and left the registry.
    EXPECT_EQ(terminationReasons(), QStringList{"connection_error"});
    EXPECT_TRUE(registryIds().isEmpty());
    EXPECT_FALSE(port->running);
  }
}

// Some rows mark the edges of the mapping. A rate limit without retry_after shows a wait of 30 s.
// The lower-case word permission leads to VpnPermissionRequired, while "Permission denied" with a
// capital stays a plain VpnError, so the match minds the case. The location prefix is cut off, so
// "MACOS_WRONG_LOCATION:abc" arrives as "abc". The timeout keeps its message but carries no code
// into the state.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectFailureTest,
    ::testing::Values(
        RefusalCase{"capacity",
                    refusal("SERVER_AT_CAPACITY", 400),
                    {},
                    "VpnError",
                    "This server is full. Please choose a different server.",
                    QStringLiteral("server_at_capacity"),
                    false},
        RefusalCase{"rateLimited",
                    refusal("RATE_LIMITED", 429),
                    {},
                    "VpnError",
                    "Too many connection attempts. Please wait 30s before trying again.",
                    QStringLiteral("rate_limited"),
                    true},
        RefusalCase{"rateLimitedUntil",
                    refusal("RATE_LIMITED", 429),
                    {},
                    "VpnError",
                    "Too many connection attempts. Please wait 89s before trying again.|"
                    "Too many connection attempts. Please wait 90s before trying again.",
                    QStringLiteral("rate_limited"),
                    true,
                    90},
        RefusalCase{"timeout", nullptr,
                    VpnException(QStringLiteral("Connection timed out"), QStringLiteral("CONNECTION_TIMEOUT")),
                    "VpnError", "Connection timed out", std::nullopt, true},
        RefusalCase{"permission", nullptr,
                    VpnException(QStringLiteral("no permission to open the adapter"), QStringLiteral("CONNECT_FAILED")),
                    "VpnPermissionRequired", "VPN permission is required to connect", std::nullopt, true},
        RefusalCase{"capitalPermission", nullptr,
                    VpnException(QStringLiteral("Permission denied"), QStringLiteral("CONNECT_FAILED")), "VpnError",
                    "Permission denied", std::nullopt, true},
        RefusalCase{"location", nullptr,
                    VpnException(QStringLiteral("MACOS_WRONG_LOCATION:abc"), QStringLiteral("CONNECT_FAILED")),
                    "VpnMacOSLocationError", "abc", std::nullopt, true}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(VpnConnectionBlocTest, AtCapacityEmptiesTheServerCache) {
  makeBloc();
  auto service = di::ServiceLocator::instance().get<servers::ServerService>();
  std::optional<servers::ServerList> list;
  // The service and the target come in as parameters, not captures: a coroutine copies its
  // parameters into its own frame, whereas captures live in the lambda object and may be gone when
  // it resumes.
  auto load = [](std::shared_ptr<servers::ServerService> s, std::optional<servers::ServerList>* out) -> QCoro::Task<> {
    *out = co_await s->getServers();
  };
  auto first = load(service, &list);
  ASSERT_TRUE(until([&] { return list.has_value(); }));
  const int before = backend.requestCount(QStringLiteral("/api/v1/servers"));
  backend.backend.injectFault(refusal("SERVER_AT_CAPACITY", 400));
  connect();
  ASSERT_TRUE(until([this] { return in<VpnError>(); }));
  // Emptied so that the next wait ends on the second answer and not on the list already there.
  list.reset();
  auto second = load(service, &list);
  ASSERT_TRUE(until([&] { return list.has_value(); }));
  // The first load had filled the cache, so one more request shows that the refusal emptied it.
  // With the cache intact the count would stay at its old value.
  EXPECT_EQ(backend.requestCount(QStringLiteral("/api/v1/servers")), before + 1);
}

TEST_F(VpnConnectionBlocTest, AFailedTunnelIsStoppedAndALateConnectedReportIsNoConnection) {
  makeBloc();
  // The port reports connected and then fails the same start. The report alone must not publish
  // VpnConnected, since the start it belongs to has not succeeded.
  port->announceConnectedBeforeFailing = true;
  port->failure = VpnException(QStringLiteral("xray exited"), QStringLiteral("CONNECT_FAILED"));
  connect();
  ASSERT_TRUE(until([this] { return in<VpnError>() && terminations().size() == 1; }));
  advance(3s);
  EXPECT_EQ(count<VpnConnected>(), 0);
  EXPECT_EQ(port->disconnectCalls, 1);
  EXPECT_FALSE(port->running);
  // The stop's own reports were not taken for news.
  EXPECT_TRUE(in<VpnError>());
}

TEST_F(VpnConnectionBlocTest, AnUnaskedDisconnectedReportStopsTheTunnel) {
  setKillSwitchSetting(true);
  makeBloc();
  ASSERT_TRUE(connectFully());
  recorder.calls.clear();
  port->states.add(VpnConnectionState::disconnected);
  ASSERT_TRUE(until([this] { return in<VpnDisconnected>(); }));
  advance(1s);
  // The report says the tunnel is down, yet the bloc still stops the service once to clear what is
  // left of it. The reports of that stop must not set off a second round.
  EXPECT_EQ(port->disconnectCalls, 1);
  EXPECT_FALSE(port->running);
  EXPECT_FALSE(bloc->currentSessionId());
  EXPECT_FALSE(preferences->contains(VpnConnectionBloc::kRestoreKey));
  EXPECT_EQ(recorder.calls, std::vector<bool>{true});
  EXPECT_TRUE(in<VpnDisconnected>());
}

TEST_F(VpnConnectionBlocTest, AUserDisconnectEndsTheSessionAndClearsTheRecord) {
  setKillSwitchSetting(true);
  makeBloc();
  ASSERT_TRUE(connectFully());
  // Gives the new connection's record time to be stored, so that its absence at the end says
  // something about the disconnect.
  advance(100ms);
  recorder.calls.clear();
  bloc->add(DisconnectVpn{});
  ASSERT_TRUE(until([this] { return in<VpnDisconnected>(); }));
  advance(3s);
  EXPECT_EQ(terminationReasons(), QStringList{"user_request"});
  EXPECT_TRUE(registryIds().isEmpty());
  EXPECT_FALSE(preferences->contains(VpnConnectionBloc::kRestoreKey));
  EXPECT_EQ(recorder.calls, std::vector<bool>{true});
  EXPECT_FALSE(bloc->userInitiatedDisconnect());
}

class DisconnectKillSwitchTest : public VpnConnectionBlocTest, public ::testing::WithParamInterface<bool> {};

// A stop that failed may leave the tunnel up: the kill switch then stays as it was.
TEST_P(DisconnectKillSwitchTest, OnlyADisconnectThatStoppedTheTunnelTurnsTheKillSwitchOn) {
  const bool stopFails = GetParam();
  setKillSwitchSetting(true);
  makeBloc();
  ASSERT_TRUE(connectFully());
  advance(100ms);
  recorder.calls.clear();
  if (stopFails) {
    port->disconnectFailure = VpnException(QStringLiteral("Stop failed"), QStringLiteral("DISCONNECT_FAILED"));
  }
  bloc->add(DisconnectVpn{});
  advance(3s);
  EXPECT_EQ(recorder.calls, stopFails ? std::vector<bool>{} : std::vector<bool>{true});
  // A port whose stop fails goes on running, so the two outcomes are true and false of the same
  // flag. The single call checked next shows that a failed stop is not tried again within the 3 s.
  EXPECT_EQ(port->running, stopFails);
  EXPECT_EQ(port->disconnectCalls, 1);
}

INSTANTIATE_TEST_SUITE_P(StopOutcomes, DisconnectKillSwitchTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "StopFailed" : "Stopped"; });

TEST_F(VpnConnectionBlocTest, AFailedTerminationIsRetriedOnceTwoSecondsLaterAndTheEntryStays) {
  makeBloc();
  ASSERT_TRUE(connectFully());
  const auto id = bloc->currentSessionId().value_or(QString());
  // The fault is bound to this session's terminate path and lasts for 20 answers, so that neither
  // the first attempt nor the later retry can get through.
  backend.backend.injectFault(Json{{"path", QStringLiteral("/api/v1/sessions/%1/terminate").arg(id).toStdString()},
                                   {"status", 503},
                                   {"json", {{"success", false}}},
                                   {"times", 20}});
  bloc->add(DisconnectVpn{});
  ASSERT_TRUE(until([this] { return in<VpnDisconnected>(); }));
  // Taken as a count, not assumed to be 1, so the check below asks simply for any further request
  // after the state has become disconnected.
  const auto first = terminations().size();
  advance(3s);
  ASSERT_TRUE(until([&] { return terminations().size() > first; }));
  EXPECT_EQ(terminationReasons().last(), QStringLiteral("user_request"));
  // No termination succeeded, so the session may still be open on the server. Its registry entry
  // has to stay, because it is what still knows the id.
  EXPECT_EQ(registryIds(), QStringList{id});
}

TEST_F(VpnConnectionBlocTest, DisconnectOutsideAConnectionAndReconnectWithoutOneChangeNothing) {
  makeBloc();
  ASSERT_TRUE(until([this] { return in<VpnDisconnected>(); }));
  const auto published = states.size();
  bloc->add(DisconnectVpn{});
  advance(500ms);
  EXPECT_EQ(states.size(), published);
  // A disconnect with nothing to disconnect is not counted as begun, so the generation stays at 0.
  EXPECT_EQ(bloc->connectionGeneration(), 0);
  bloc->add(ReconnectVpn{});
  // There is no wait after adding the event: with no earlier connection the error has to be
  // published before add() returns.
  ASSERT_TRUE(in<VpnError>());
  const auto& error = std::get<VpnError>(bloc->state());
  EXPECT_EQ(error.message, QStringLiteral("No previous connection to reconnect"));
  EXPECT_FALSE(error.retryable);
  // A switch outside a connection is a connect.
  bloc->add(SwitchServer{server(), kCode, false});
  EXPECT_TRUE(until([this] { return in<VpnConnected>(); }));
}

TEST_F(VpnConnectionBlocTest, ASwitchDuringAConnectIsADroppedConnectAndAReconnectFailureIsAnError) {
  makeBloc();
  port->holdConnect = true;
  connect();
  ASSERT_TRUE(until([this] { return port->connectCalls == 1; }));
  bloc->add(SwitchServer{server(QStringLiteral("worker-sgp-001")), kCode, false});
  port->holdConnect = false;
  ASSERT_TRUE(until([this] { return in<VpnConnected>(); }));
  advance(500ms);
  EXPECT_EQ(creates(), 1);
  EXPECT_EQ(std::get<VpnConnected>(bloc->state()).server.id, QStringLiteral("worker-fra-001"));

  // The port was not told to support reconnecting here, so the attempt fails after VpnReconnecting
  // was published.
  bloc->add(ReconnectVpn{});
  ASSERT_TRUE(until([this] { return in<VpnError>(); }));
  EXPECT_EQ(count<VpnReconnecting>(), 1);
  const auto& error = std::get<VpnError>(bloc->state());
  EXPECT_EQ(error.message, QStringLiteral("Failed to reconnect"));
  EXPECT_EQ(error.code, QStringLiteral("reconnect_failed"));
  // Neither the dropped switch nor the reconnect counts as a new operation. A reconnect runs under
  // the run of the connect before it, so the generation stays at 1.
  EXPECT_EQ(bloc->connectionGeneration(), 1);
}

TEST_F(VpnConnectionBlocTest, AReconnectFromConnectedComesBackOnTheSameSession) {
  setKillSwitchSetting(true);
  makeBloc();
  port->reconnects = true;
  ASSERT_TRUE(connectFully());
  const auto id = bloc->currentSessionId().value_or(QString());
  advance(100ms);
  states.clear();
  recorder.calls.clear();
  bloc->add(ReconnectVpn{});
  // The port counts the reconnect as a second connect call, although no second session is created
  // for it.
  ASSERT_TRUE(until([this] { return port->connectCalls == 2 && in<VpnConnected>(); }));
  advance(1s);
  // Its own stop is no drop: nothing was stopped or ended besides it.
  EXPECT_EQ(kinds(), (QStringList{"VpnReconnecting", "VpnConnected"}));
  EXPECT_EQ(port->disconnectCalls, 0);
  EXPECT_TRUE(port->running);
  EXPECT_EQ(bloc->currentSessionId(), id);
  EXPECT_EQ(std::get<VpnConnected>(bloc->state()).sessionId, id);
  EXPECT_EQ(creates(), 1);
  EXPECT_TRUE(terminations().empty());
  EXPECT_EQ(registryIds(), QStringList{id});
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_TRUE(preferences->contains(VpnConnectionBloc::kRestoreKey));

  // A drop after it is a drop again.
  port->states.add(VpnConnectionState::disconnected);
  ASSERT_TRUE(until([this] { return in<VpnDisconnected>(); }));
  advance(1s);
  EXPECT_EQ(port->disconnectCalls, 1);
  EXPECT_EQ(recorder.calls, std::vector<bool>{true});
}

// Reports carry the run of the call that caused them: a late one of a run that a newer
// connect replaced is no news, though the connection record it would be read against is set.
TEST_F(VpnConnectionBlocTest, AReportOfAReplacedRunIsDroppedOnceANewerConnectBegan) {
  makeBloc();
  ASSERT_TRUE(connectFully());
  // The generation doubles as the id of its run, which is what reports carry. Here it is the first
  // connect's, and the disconnect and second connect below move the bloc on from it.
  const auto first = static_cast<std::uint64_t>(bloc->connectionGeneration());
  bloc->add(DisconnectVpn{});
  ASSERT_TRUE(until([this] { return in<VpnDisconnected>(); }));
  // Holding the second start keeps the bloc in VpnConnecting with its session already set. In that
  // position a stale report does most harm if accepted: it could pass for success, for a failure
  // or for a drop of the new tunnel.
  port->holdConnect = true;
  connect(QStringLiteral("worker-sgp-001"));
  ASSERT_TRUE(until([this] { return port->connectCalls == 2; }));
  ASSERT_TRUE(bloc->currentSessionId().has_value());
  states.clear();
  port->states.add({VpnConnectionState::connected, first});
  port->states.add({VpnConnectionState::error, first});
  port->states.add({VpnConnectionState::disconnected, first});
  advance(1s);
  EXPECT_TRUE(states.empty()) << kinds().join(",").toStdString();
  EXPECT_TRUE(in<VpnConnecting>());
  EXPECT_EQ(port->disconnectCalls, 1) << "only the user's disconnect stopped the tunnel";

  port->holdConnect = false;
  ASSERT_TRUE(until([this] { return in<VpnConnected>(); }));
  // The released start publishes its one state, so the three stale reports neither broke the new
  // run nor used up its own connected report.
  EXPECT_EQ(kinds(), QStringList{"VpnConnected"});
  EXPECT_EQ(std::get<VpnConnected>(bloc->state()).server.id, QStringLiteral("worker-sgp-001"));
}

TEST_F(VpnConnectionBlocTest, ReportsFollowTheTable) {
  makeBloc();
  ASSERT_TRUE(connectFully());
  const auto published = states.size();
  port->states.add(VpnConnectionState::connected);  // already connected: nothing
  advance(200ms);
  EXPECT_EQ(states.size(), published);
  port->states.add(VpnConnectionState::error);
  ASSERT_TRUE(until([this] { return in<VpnError>(); }));
  EXPECT_EQ(std::get<VpnError>(bloc->state()).message, QStringLiteral("Connection error"));
  // An error report changes the state but keeps the session, unlike an unasked disconnected
  // report, which clears it.
  EXPECT_TRUE(bloc->currentSessionId().has_value());
}

TEST_F(VpnConnectionBlocTest, ShutdownStopsTheTunnelAndAppliesTheStoredKillSwitch) {
  setKillSwitchSetting(true);
  makeBloc();
  ASSERT_TRUE(connectFully());
  recorder.calls.clear();
  bool done = false;
  // The bloc and the flag are passed as arguments so that they live in the coroutine's frame; the
  // lambda itself is a temporary that is gone after this statement.
  auto task = [](VpnConnectionBloc* b, bool* d) -> QCoro::Task<> {
    co_await b->shutdown();
    *d = true;
  }(bloc.get(), &done);
  ASSERT_TRUE(until([&] { return done; }));
  EXPECT_EQ(port->disconnectCalls, 1);
  EXPECT_FALSE(port->running);
  EXPECT_EQ(recorder.calls, std::vector<bool>{true});
  EXPECT_TRUE(bloc->isClosed());
  EXPECT_EQ(port->disposeCalls, 1);
  // Closing ends no backend session.
  EXPECT_TRUE(terminations().empty());
}

// Block mode switched by hand: records each call, and fails it while `failing`.
class RecordingKillSwitch final : public KillSwitchPort {
 public:
  QCoro::Task<> enableKillSwitch() override {
    // Noted before the throw, so a failing port still shows that it was asked. The test can then
    // expect the same list of calls for both outcomes.
    calls.push_back(true);
    if (failing) {
      throw std::runtime_error("service gone");
    }
    // Makes the function a coroutine, so the exception above is kept in the task and reaches
    // whoever awaits it, instead of leaving the call directly.
    co_return;
  }
  QCoro::Task<> disableKillSwitchOnly() override {
    calls.push_back(false);
    if (failing) {
      throw std::runtime_error("service gone");
    }
    co_return;
  }
  std::vector<bool> calls;
  bool failing = false;
};

class InjectedKillSwitchTest : public VpnConnectionBlocTest, public ::testing::WithParamInterface<bool> {};

// Start-up, connect, disconnect and shutdown all switch through the port they were given and
// never reach the plugin; a port that fails changes none of the states.
TEST_P(InjectedKillSwitchTest, EverySwitchGoesThroughTheGivenPort) {
  const bool failing = GetParam();
  auto fake = std::make_shared<RecordingKillSwitch>();
  fake->failing = failing;
  // Has to be set before makeBloc, since the start-up of the bloc already switches block mode and
  // is the first expected call.
  killSwitchPort = fake;
  setKillSwitchSetting(true);
  makeBloc();
  ASSERT_TRUE(until([this] { return in<VpnDisconnected>(); }));
  ASSERT_TRUE(connectFully());
  bloc->add(DisconnectVpn{});
  ASSERT_TRUE(until([this] { return in<VpnDisconnected>(); }));
  advance(3s);
  // The same list is expected whether the port works or fails: a kill switch error must neither
  // stop a connect or disconnect nor show as VpnError.
  EXPECT_EQ(kinds(),
            (QStringList{"VpnConnecting", "VpnConnecting", "VpnConnected", "VpnDisconnecting", "VpnDisconnected"}));
  bool done = false;
  auto task = [](VpnConnectionBloc* b, bool* d) -> QCoro::Task<> {
    co_await b->shutdown();
    *d = true;
  }(bloc.get(), &done);
  ASSERT_TRUE(until([&] { return done; }));
  // On at start, off for the connect, on after the disconnect, on at shutdown.
  EXPECT_EQ(fake->calls, (std::vector<bool>{true, false, true, true}));
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_TRUE(bloc->isClosed());
}

INSTANTIATE_TEST_SUITE_P(PortOutcomes, InjectedKillSwitchTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Failing" : "Working"; });

// ---------------------------------------------------------------------------------------
// Restoration at start

struct RestoreCase {
  const char* name;
  // A function of the current time, because the table is built before the test's clock can be read
  // and the record must hold an absolute instant.
  std::function<QString(qint64 nowMs)> record;
  QString kind;
  std::optional<time::Duration> connectedFor;
  std::optional<QString> code;
};

class RestorationTest : public VpnConnectionBlocTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestorationTest, AConnectedServiceAtStartIsRestoredFromTheRecord) {
  const auto& c = GetParam();
  // Both the service status and the record must be in place before makeBloc, as the bloc looks at
  // them once when it starts.
  port->nativeStatus = VpnConnectionState::connected;
  preferences->setString(VpnConnectionBloc::kRestoreKey, c.record(backend.clock.now().toMSecsSinceEpoch()));
  makeBloc();
  ASSERT_TRUE(until([this] { return !in<VpnInitial>(); }));
  EXPECT_EQ(stateName(bloc->state()), c.kind);
  if (const auto* up = std::get_if<VpnConnected>(&bloc->state())) {
    // Counted from the recorded start; the restoration itself takes a little virtual time, which
    // runs on with the real clock while the machine is busy. A minute still tells it from a count
    // started now.
    const auto expected = c.connectedFor.value_or(time::Duration(0));
    if (expected.count() == 0) {
      EXPECT_EQ(up->connectedFor, expected);
    } else {
      // For the row just under 25 hours the recorded age is 86,400,000 + 3,540,000 = 89,940,000
      // ms, so values from there up to but not including 90,000,000 pass.
      EXPECT_GE(up->connectedFor, expected);
      EXPECT_LT(up->connectedFor, expected + time::Duration(60'000));
    }
    EXPECT_EQ(up->sessionId, QStringLiteral("sess-old"));
    EXPECT_EQ(up->server.id, QStringLiteral("worker-fra-001"));
    EXPECT_EQ(bloc->currentSessionId(), QStringLiteral("sess-old"));
  }
  if (const auto* error = std::get_if<VpnError>(&bloc->state())) {
    EXPECT_EQ(error->message, QStringLiteral("Connection state corrupted - please reconnect"));
    EXPECT_EQ(error->code, c.code);
  }
}

// Holds fewer fields than the bloc writes, and the latency as text where the bloc stores a number.
// Restoration must cope with both.
QString recordAt(qint64 connectedAt, const char* serverId = "worker-fra-001") {
  return QString::fromStdString(Json{
      {"server_id", serverId},
      {"session_id", "sess-old"},
      {"connected_at", connectedAt},
      {"use_tor", false},
      {"server_latency_ms", "42"}}.dump());
}

constexpr qint64 kHour = 3'600'000;

// The age limit is 25 hours. One minute below it the recorded start still counts; at exactly 25
// hours, or with a start in the future, the connection is restored but its time begins at zero. A
// record that names the server "unknown", is not valid JSON or is not an object cannot be
// restored, and these three end in the same error.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestorationTest,
    ::testing::Values(
        RestoreCase{"justUnder25Hours",
                    [](qint64 now) { return recordAt(now - 24 * kHour - 59 * 60'000); },
                    "VpnConnected",
                    time::Duration(24 * kHour + 59 * 60'000),
                    {}},
        RestoreCase{
            "25Hours", [](qint64 now) { return recordAt(now - 25 * kHour); }, "VpnConnected", time::Duration(0), {}},
        RestoreCase{"future", [](qint64 now) { return recordAt(now + kHour); }, "VpnConnected", time::Duration(0), {}},
        RestoreCase{"unknownServer",
                    [](qint64 now) { return recordAt(now, "unknown"); },
                    "VpnError",
                    {},
                    QStringLiteral("session_id_missing")},
        RestoreCase{"corrupt",
                    [](qint64) { return QStringLiteral("{not json"); },
                    "VpnError",
                    {},
                    QStringLiteral("session_id_missing")},
        RestoreCase{"notAnObject",
                    [](qint64) { return QStringLiteral("[1,2]"); },
                    "VpnError",
                    {},
                    QStringLiteral("session_id_missing")}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelk::vpn

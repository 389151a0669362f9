#include "app/features/vpn/services/vpn_service_test_support.h"

#include "app/core/services/logger.h"
#include "testing/fake_ip_lookup/fake_http_server.h"
#include "testing/support/task_helpers.h"
#include "testing/support/loopback.h"
#include "v2ray_desktop_client/utils/res_path.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zelk::vpn {
namespace {

using namespace test;
using zelk::testing::runTask;
using S = VpnConnectionState;

// The fake client reads `script` live: many tests set `script.up` after make() and the next
// reading follows it. Clock, log and recorded lists belong to the fixture, not to a service, so a
// test that makes several services must clear what it compares.
class WindowsVpnServiceTest : public ::testing::Test {
 protected:
  // A failed ASSERT here skips the test body but still runs TearDown, which is why TearDown checks
  // `service` for null.
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    dir = tmp.path();
    xrayPath = v2ray::joinPath(dir, v2ray::programFileName(QStringLiteral("xray")));
    QFile xray(xrayPath);
    // An empty file is enough: the service looks only for the file's presence, and the fake client
    // never runs it. The name comes from programFileName so that it matches the path in the
    // XRAY_MISSING message.
    ASSERT_TRUE(xray.open(QIODevice::WriteOnly));
    app::Logger::setSink([this](const QString& line) { errors.append(line); });
  }

  void TearDown() override {
    if (service) {
      service->dispose();
    }
    // Forty seconds exceed the default 30 s connect deadline, so a wait still pending after
    // dispose() can wake and finish while the clock, script and log exist. Only then is the
    // service destroyed.
    advance(40s, 1s);
    service.reset();
    // The sink captures this fixture and the logger is global, so leaving it set would let a later
    // log line write into a destroyed `errors`.
    app::Logger::setSink({});
  }

  // Builds a service and subscribes to it; tests that make a second one replace the first, and
  // `client` then points to the newer fake. The state listener takes only the state and drops the
  // report's cause; a test that needs the cause adds its own listener.
  void make(WindowsVpnServiceSettings settings = {}) {
    // Only a default: a test that passes its own lookup, such as one that yields no directory,
    // keeps it.
    if (!settings.executableDirectory) {
      settings.executableDirectory = [d = dir] { return fixedDirectory(d); };
    }
    service = std::make_unique<WindowsVpnService>(fakeFactory(script, clock, &client), std::move(settings), clock, log);
    stateSub = service->connectionState().listen([this](const S& s) { states.push_back(s); });
    eventSub = service->connectionEvents().listen([this](const VpnConnectionEvent& e) { events.push_back(e.type); });
  }

  // Moves virtual time in small steps and pumps after each, because a coroutine must run to
  // register its next wait before the clock moves again. A single jump of 30 s would wake the
  // first wait only and leave the following checks unscheduled. The total is rounded up to whole
  // steps: 1 s at 250 ms makes four, 1 s at 1 s makes one.
  void advance(std::chrono::milliseconds total, std::chrono::milliseconds step = 250ms) {
    for (std::chrono::milliseconds passed{0}; passed < total; passed += step) {
      clock.advance(step);
      testing::pumpFor(0ms);
    }
    testing::pumpFor(0ms);
  }

  // Searches for a substring in the whole log, lines of services made earlier in the same test
  // included.
  [[nodiscard]] bool logged(const QString& text) const {
    return std::any_of(log.lines().begin(), log.lines().end(), [&](const QString& l) { return l.contains(text); });
  }
  // Gives the first matching line's index, or -1 if there is none. As -1 sorts before every real
  // index, an order check with EXPECT_LT also needs proof that its left-hand line exists.
  [[nodiscard]] int logIndex(const QString& text) const {
    for (int i = 0; i < log.lines().size(); ++i) {
      if (log.lines()[i].contains(text)) {
        return i;
      }
    }
    return -1;
  }

  // Shared by the service, the fake client and the log, so waits, readings and log times all
  // follow one clock.
  time::VirtualClock clock;
  app::DebugLogService log{[this] { return clock.now(); }};
  QTemporaryDir tmp;
  QString dir;
  QString xrayPath;
  TunnelScript script;
  // Not owned: the factory sets it while the service is constructed, and it dangles once that
  // service is gone.
  FakeTunnelClient* client = nullptr;
  std::unique_ptr<WindowsVpnService> service;
  std::vector<S> states;
  std::vector<QString> events;
  // Declared after `service`, so that if TearDown had not already reset the service, the
  // subscriptions would still be destroyed before it.
  async::Subscription stateSub;
  async::Subscription eventSub;
  // Lines sent to the application logger, which is separate from the debug log in `log`.
  QStringList errors;
};

// A missing program is found before anything starts, so this counts as an early failure: the task
// carries the error and the "connecting" event has gone out, but no state is announced and the
// client is never started.
TEST_F(WindowsVpnServiceTest, WithoutXrayTheConnectFailsSilentlyAndTheStateIsDisconnected) {
  QFile::remove(xrayPath);
  make();
  const auto outcome = track(service->connect(vlessConfig()));
  advance(1s);
  ASSERT_TRUE(outcome->done);
  ASSERT_TRUE(outcome->error.has_value());
  EXPECT_EQ(outcome->error->code, QStringLiteral("XRAY_MISSING"));
  EXPECT_EQ(outcome->error->message, QStringLiteral("xray.exe NOT FOUND at ") + xrayPath);
  EXPECT_TRUE(states.empty());
  EXPECT_EQ(events, (std::vector<QString>{"connecting"}));
  EXPECT_EQ(runTask(service->queryNativeStatus()), S::disconnected);
  EXPECT_EQ(script.starts, 0);

  // Without a known directory of its own, no xray of the working directory is taken.
  WindowsVpnServiceSettings noDirectory;
  noDirectory.executableDirectory = [] { return fixedDirectory(std::nullopt); };
  make(noDirectory);
  const auto second = track(service->connect(vlessConfig()));
  advance(1s);
  ASSERT_TRUE(second->done);
  EXPECT_EQ(second->error->code, QStringLiteral("XRAY_MISSING"));
  EXPECT_EQ(script.starts, 0);
}

// The first check comes 2 s after the wait begins, and eight steps of 250 ms reach it exactly.
// With the tunnel already up, no further check is needed.
TEST_F(WindowsVpnServiceTest, ConnectedAtTheFirstReading) {
  make();
  script.up = true;
  const auto outcome = track(service->connect(vlessConfig()));
  advance(2s);
  ASSERT_TRUE(outcome->done);
  EXPECT_FALSE(outcome->error.has_value());
  EXPECT_TRUE(logged(QStringLiteral("xray API responded after 2s")));
  EXPECT_EQ(states, (std::vector<S>{S::connected}));
  EXPECT_EQ(events, (std::vector<QString>{"connecting", "started"}));
  EXPECT_EQ(runTask(service->queryNativeStatus()), S::connected);
  // The document came from the vless link of the configuration.
  ASSERT_EQ(script.documents.size(), 1u);
  EXPECT_TRUE(script.documents[0].contains(QStringLiteral("relay.example.net")));
  // The log names the link's host and port, never its user id.
  EXPECT_TRUE(logged(QStringLiteral("VLESS URI: vless://relay.example.net:443...")));
  for (const auto& line : log.lines()) {
    EXPECT_FALSE(line.contains(QStringLiteral("0b5e6f5e"))) << line.toStdString();
  }

  // While connected, a reading that is not connected announces disconnected, and back.
  script.up = false;
  // One step of a second brings one statistics reading, so each change of `script.up` yields
  // exactly one new state. Nobody calls connect or disconnect here; the readings alone move the
  // state.
  advance(1s, 1s);
  script.up = true;
  advance(1s, 1s);
  EXPECT_EQ(states, (std::vector<S>{S::connected, S::disconnected, S::connected}));
}

// Runs the whole wait without a connected reading. The error quotes the last program line that
// looks like an error, and the same text must appear in lastError(); with no such line the message
// says "none" and lastError() stays empty.
TEST_F(WindowsVpnServiceTest, TimeOutWithItsWaitingLinesAndTheLastXrayError) {
  struct Case {
    const char* name;
    QStringList lines;
    QString expected;
  };
  const std::vector<Case> cases = {
      {"no error line", {QStringLiteral("started")}, QStringLiteral("VPN timed out. Last xray error: none")},
      {"the last error line wins, case-insensitively",
       {QStringLiteral("  first error here "), QStringLiteral("proxy: Dial TCP 203.0.113.9:443 refused"),
        QStringLiteral("all good")},
       QStringLiteral("VPN timed out. Last xray error: proxy: Dial TCP 203.0.113.9:443 refused")},
  };
  for (const auto& c : cases) {
    // Assigned in place, because the fake keeps using this same object. It also sets the start and
    // stop counts back to zero, which the per-case checks rely on.
    script = {};
    script.linesAtStart = c.lines;
    states.clear();
    events.clear();
    make();
    const auto started = clock.elapsed();
    const auto outcome = track(service->connect(vlessConfig()));
    // Brackets the deadline: at 29.5 s the connect must still be waiting, and at 30.5 s it must be
    // over.
    advance(29500ms);
    EXPECT_FALSE(outcome->done) << c.name;
    advance(1s);
    ASSERT_TRUE(outcome->done) << c.name;
    ASSERT_TRUE(outcome->error.has_value()) << c.name;
    EXPECT_EQ(outcome->error->code, QStringLiteral("CONNECTION_TIMEOUT")) << c.name;
    EXPECT_EQ(outcome->error->message, c.expected) << c.name;
    EXPECT_LE(clock.elapsed() - started, 31s);
    // Checks run every 500 ms, but a waiting line is written only every fifth second from the
    // first check: 2, 7, 12, 17, 22 and 27. The next would be 32, past the deadline, and none is
    // expected at 3.
    for (int s = 2; s <= 27; s += 5) {
      EXPECT_TRUE(logged(QStringLiteral("Waiting for xray API... %1s elapsed").arg(s))) << c.name << s;
    }
    EXPECT_FALSE(logged(QStringLiteral("Waiting for xray API... 3s elapsed")));
    // The loop above has already shown that the 27 s line exists, so a -1 on the left cannot make
    // this pass.
    EXPECT_LT(logIndex(QStringLiteral("Waiting for xray API... 27s")), logIndex(QStringLiteral("Timed out after 30s")));
    EXPECT_TRUE(logged(QStringLiteral("TIMEOUT — xray did not respond")));
    // The stop's zero reading announced nothing; only the error is.
    EXPECT_EQ(states, (std::vector<S>{S::error})) << c.name;
    EXPECT_EQ(script.stops, 1) << c.name;
    const auto tail = c.expected.mid(QStringLiteral("VPN timed out. Last xray error: ").size());
    EXPECT_EQ(service->lastError(), tail == QLatin1String("none") ? std::nullopt : std::optional<QString>(tail));
    // Ends the service inside its own case, so that its readings and its stop do not mix with the
    // next case's script and counts.
    service->dispose();
    service.reset();
  }
}

// The wait looks for an ended program at each check as well as for a connected reading, so a crash
// ends the connect within one check interval instead of running to the deadline.
TEST_F(WindowsVpnServiceTest, AProgramThatEndsDuringTheWaitFailsTheConnectWithItsLastErrorLine) {
  make();
  const auto outcome = track(service->connect(vlessConfig()));
  // At 3 s the first check at 2 s has passed without success, so the connect sits between two
  // later checks when the program ends.
  advance(3s);
  ASSERT_FALSE(outcome->done);
  client->programEnds(
      QStringLiteral("sing-box exited with code 1: FATAL[0000] configure tun interface: access denied"));
  // Seen at the next check, long before the deadline.
  advance(1s);
  ASSERT_TRUE(outcome->done);
  ASSERT_TRUE(outcome->error.has_value());
  EXPECT_EQ(outcome->error->code, QStringLiteral("CONNECT_FAILED"));
  EXPECT_EQ(outcome->error->message,
            QStringLiteral("Failed to connect: sing-box exited with code 1: FATAL[0000] configure tun interface: "
                           "access denied"));
  EXPECT_EQ(script.stops, 1) << "what still runs is stopped";
  EXPECT_EQ(states, (std::vector<S>{S::error}));
  EXPECT_EQ(events, (std::vector<QString>{"connecting", "error"}));
  EXPECT_FALSE(logged(QStringLiteral("TIMEOUT")));

  // While connected the same end is a drop, announced at once.
  script = {};
  // The service and its client are kept from the first half; only the script is reset. This also
  // shows that a failed connect leaves the service able to connect again.
  script.up = true;
  states.clear();
  const auto second = track(service->connect(vlessConfig()));
  advance(2s);
  ASSERT_TRUE(second->done);
  ASSERT_FALSE(second->error.has_value());
  client->programEnds(QStringLiteral("xray was killed"));
  // Less than the second between regular readings, so the drop has to be reported by the program's
  // end itself.
  advance(250ms);
  EXPECT_EQ(states, (std::vector<S>{S::connected, S::disconnected}));
}

// The disconnect cancels the connect's run, which wakes its wait early. The connect then only
// returns its error: the states and events all belong to the disconnect.
TEST_F(WindowsVpnServiceTest, ADisconnectDuringTheWaitEndsTheConnectAtOnceAndAnnouncesNothingMore) {
  make();
  const auto outcome = track(service->connect(vlessConfig()));
  advance(5s);
  ASSERT_FALSE(outcome->done);
  const auto disconnect = track(service->disconnect());
  testing::pumpFor(0ms);
  advance(250ms);
  ASSERT_TRUE(disconnect->done);
  ASSERT_TRUE(outcome->done);
  ASSERT_TRUE(outcome->error.has_value());
  EXPECT_EQ(outcome->error->code, QStringLiteral("CONNECT_CANCELLED"));
  // A reading that says connected now changes nothing: the client was stopped.
  script.up = true;
  // Carries the clock well past the deadline the cancelled connect had, so a wait that was still
  // alive would show itself by a time-out line or a late state.
  advance(40s, 1s);
  EXPECT_EQ(states, (std::vector<S>{S::disconnecting, S::disconnected, S::disconnected}));
  EXPECT_EQ(events, (std::vector<QString>{"connecting", "disconnecting", "stopped"}));
  EXPECT_FALSE(logged(QStringLiteral("TIMEOUT")));
  EXPECT_TRUE(errors.isEmpty());
}

// Here the cancel arrives while the client is still starting, a step that is not cut short. Start
// takes 3 s and the disconnect comes at 1 s, so the disconnect finishes first and the connect
// follows only when the start returns.
TEST_F(WindowsVpnServiceTest, ADisconnectDuringTheStartStopsWhatTheStartBegan) {
  script.startTakes = 3s;
  script.up = true;
  make();
  const auto outcome = track(service->connect(vlessConfig()));
  advance(1s);
  ASSERT_EQ(script.starts, 1);
  const auto disconnect = track(service->disconnect());
  advance(250ms);
  ASSERT_TRUE(disconnect->done);
  EXPECT_FALSE(outcome->done);
  advance(3s);
  ASSERT_TRUE(outcome->done);
  EXPECT_EQ(outcome->error->code, QStringLiteral("CONNECT_CANCELLED"));
  // One stop is the disconnect's. The other is the connect's own: its start went on after that
  // first stop and may have brought programs up, so it must clear them away once it finds its run
  // cancelled.
  EXPECT_EQ(script.stops, 2);
  advance(40s, 1s);
  EXPECT_EQ(states, (std::vector<S>{S::disconnecting, S::disconnected, S::disconnected}));
  EXPECT_EQ(runTask(service->queryNativeStatus()), S::disconnected);
}

// The cancelled connect wakes when a newer run already owns the client. It must leave without
// stopping anything, or it would tear down the tunnel of the second connect.
TEST_F(WindowsVpnServiceTest, AConnectRightAfterACancellingDisconnectKeepsItsTunnel) {
  make();
  const auto first = track(service->connect(vlessConfig()));
  advance(5s);
  const auto disconnect = track(service->disconnect());
  // The next connect begins before the cancelled one has woken.
  script.up = true;
  const auto second = track(service->connect(vlessConfig()));
  // Enough for the second connect's first check at 2 s, with a second to spare.
  advance(3s);
  ASSERT_TRUE(first->done);
  EXPECT_EQ(first->error->code, QStringLiteral("CONNECT_CANCELLED"));
  ASSERT_TRUE(second->done);
  EXPECT_FALSE(second->error.has_value());
  // The only stop is the disconnect's; a second one would mean that the old connect had touched
  // the new tunnel.
  EXPECT_EQ(script.stops, 1);
  EXPECT_EQ(runTask(service->queryNativeStatus()), S::connected);
  EXPECT_EQ(states.back(), S::connected);
}

// Covers both ends of a stop. After a success the service is already disconnected, yet a further
// disconnect still goes to the client, which is what lets the second half provoke a failing stop.
TEST_F(WindowsVpnServiceTest, DisconnectStatesAndAFailedStop) {
  make();
  script.up = true;
  auto outcome = track(service->connect(vlessConfig()));
  advance(2s);
  ASSERT_TRUE(outcome->done);
  states.clear();
  events.clear();

  outcome = track(service->disconnect());
  advance(250ms);
  ASSERT_TRUE(outcome->done);
  EXPECT_FALSE(outcome->error.has_value());
  EXPECT_EQ(states, (std::vector<S>{S::disconnecting, S::disconnected, S::disconnected}));
  EXPECT_EQ(events, (std::vector<QString>{"disconnecting", "stopped"}));

  states.clear();
  events.clear();
  script.failStop = true;
  outcome = track(service->disconnect());
  advance(250ms);
  ASSERT_TRUE(outcome->done);
  ASSERT_TRUE(outcome->error.has_value());
  EXPECT_EQ(outcome->error->code, QStringLiteral("DISCONNECT_FAILED"));
  EXPECT_EQ(outcome->error->message, QStringLiteral("Failed to disconnect: xray would not die"));
  // A failed stop ends in error without announcing disconnected. The thrown message has a "Failed
  // to disconnect: " prefix, while lastError() below keeps the bare cause.
  EXPECT_EQ(states, (std::vector<S>{S::disconnecting, S::error}));
  EXPECT_EQ(events, (std::vector<QString>{"disconnecting", "error"}));
  EXPECT_EQ(service->lastError(), QStringLiteral("xray would not die"));
  ASSERT_FALSE(errors.isEmpty());
  EXPECT_TRUE(errors.first().contains(QStringLiteral("WindowsVpnService: disconnect failed")));
}

// Once the start has been asked for, part of the tunnel may be running even though the call
// failed, so the connect stops the client before it reports. Unlike a missing program, this
// failure is announced as an error state and event.
TEST_F(WindowsVpnServiceTest, AFailureAfterTheStartBeganStopsTheClient) {
  script.failStart = true;
  make();
  const auto outcome = track(service->connect(vlessConfig()));
  advance(1s);
  ASSERT_TRUE(outcome->done);
  EXPECT_EQ(outcome->error->code, QStringLiteral("CONNECT_FAILED"));
  EXPECT_EQ(outcome->error->message, QStringLiteral("Failed to connect: sing-box could not be started"));
  EXPECT_EQ(script.stops, 1);
  EXPECT_EQ(states, (std::vector<S>{S::error}));
  EXPECT_EQ(events, (std::vector<QString>{"connecting", "error"}));
  EXPECT_TRUE(logged(QStringLiteral("EXCEPTION: sing-box could not be started")));
  // Nothing reads on after the stop.
  const auto readings = script.readings;
  advance(5s, 1s);
  EXPECT_EQ(script.readings, readings);
}

// Covers the ways a raw configuration becomes a link: used directly after trimming, fetched as a
// list whose first link is taken, or rejected. The lists come from an HTTP server on loopback,
// which is also why its plain http addresses are accepted while the last case's is not.
TEST_F(WindowsVpnServiceTest, RawConfigurations) {
  zelk::testing::FakeHttpServer lists;
  lists.setReply(QStringLiteral("/none"), {200, "no links at all", "text/plain", false});
  lists.setReply(QStringLiteral("/list"),
                 {200, QByteArrayLiteral("trojan://pw@list.example.net:8443#one\nvless://u@other.example:1"),
                  "text/plain", false});
  lists.setReply(QStringLiteral("/gone"), {404, "", "text/plain", false});
  const QString base = lists.baseUrl().toString();
  struct Case {
    const char* name;
    QString raw;
    QString code;  // empty: connects
    QString inDocument;
  };
  const std::vector<Case> cases = {
      {"trimmed vless link", QStringLiteral("  vless://u@direct.example.net:443?type=tcp&security=none \n"), "",
       "direct.example.net"},
      {"ftp is no format", QStringLiteral("ftp://files.example.net/x"), "UNKNOWN_CONFIG_FORMAT", ""},
      {"a list without links", base + "/none", "EMPTY_SUBSCRIPTION", ""},
      {"the first link of a list", base + "/list", "", "list.example.net"},
      {"a list that is gone", base + "/gone", "CONNECT_FAILED", ""},
      {"plain http off loopback", QStringLiteral("http://sub.example.net/list"), "CONNECT_FAILED", ""},
  };
  for (const auto& c : cases) {
    script = {};
    script.up = true;
    states.clear();
    make();
    auto config = vlessConfig();
    config.rawConfig = c.raw;
    const auto outcome = track(service->connect(config));
    // The fetch needs real time and the service needs virtual time, so each round gives both: 100
    // ms of the virtual clock and 2 ms of real pumping. At most 200 rounds make 20 virtual
    // seconds, short of the 30 s deadline, so a stuck fetch shows up as a task that is not done.
    for (int i = 0; i < 200 && !outcome->done; ++i) {
      advance(100ms, 100ms);
      testing::pumpFor(2ms);
    }
    ASSERT_TRUE(outcome->done) << c.name;
    // Gives reports still queued when the task ended a turn to reach the listener before `states`
    // is compared.
    testing::pumpFor(2ms);
    if (c.code.isEmpty()) {
      EXPECT_FALSE(outcome->error.has_value()) << c.name;
      ASSERT_EQ(script.documents.size(), 1u) << c.name;
      EXPECT_TRUE(script.documents[0].contains(c.inDocument)) << c.name;
    } else {
      ASSERT_TRUE(outcome->error.has_value()) << c.name;
      EXPECT_EQ(outcome->error->code, c.code) << c.name;
      // Two kinds of failure: an unknown format or an empty list is only returned to the caller
      // and leaves the state disconnected, while a failed fetch is also announced as an error.
      if (c.code != QLatin1String("CONNECT_FAILED")) {
        EXPECT_TRUE(states.empty()) << c.name;
        EXPECT_EQ(runTask(service->queryNativeStatus()), S::disconnected) << c.name;
      } else {
        EXPECT_EQ(states, (std::vector<S>{S::error})) << c.name;
      }
    }
    service->dispose();
    service.reset();
  }
  // The log spans all the cases, so this looks back at the "/list" one: two links counted, the
  // first chosen, and its password left out of the line.
  EXPECT_TRUE(logged(QStringLiteral("Subscription: 2 links found, using: trojan://list.example.net:8443")));
  for (const auto& line : log.lines()) {
    EXPECT_FALSE(line.contains(QStringLiteral("pw@"))) << line.toStdString();
  }
}

// The engine tells its own stops' echoes and a replaced run's reports by these stamps alone.
TEST_F(WindowsVpnServiceTest, EachReportCarriesTheTokenOfTheCallThatCausedIt) {
  make();
  // The fixture's own listener drops the cause, so this one records each state together with its
  // token id.
  std::vector<std::pair<S, std::optional<std::uint64_t>>> reports;
  auto sub =
      service->connectionState().listen([&](const VpnStateReport& r) { reports.emplace_back(r.state, r.cause); });
  script.up = true;
  auto outcome = track(service->connect(vlessConfig(), async::CancelToken(1)));
  advance(2s);
  ASSERT_TRUE(outcome->done);
  // The tunnel drops and comes back by itself.
  script.up = false;
  advance(1s, 1s);
  script.up = true;
  advance(1s, 1s);
  outcome = track(service->reconnect(async::CancelToken(2)));
  // A reconnect waits 500 ms after its stop and then 2 s for the first check, 2.5 s in all; 3 s
  // covers it.
  advance(3s);
  ASSERT_TRUE(outcome->done);
  EXPECT_FALSE(outcome->error.has_value());
  outcome = track(service->disconnect(async::CancelToken(3)));
  advance(250ms);
  ASSERT_TRUE(outcome->done);
  using R = std::pair<S, std::optional<std::uint64_t>>;
  // An empty cause marks states that come from readings alone, here the drop and the recovery
  // between the calls with ids 1 and 2.
  const std::optional<std::uint64_t> nobody;
  EXPECT_EQ(reports, (std::vector<R>{{S::connected, 1},
                                     {S::disconnected, nobody},
                                     {S::connected, nobody},
                                     {S::reconnecting, 2},
                                     {S::disconnected, 2},
                                     {S::connected, 2},
                                     {S::disconnecting, 3},
                                     {S::disconnected, 3},
                                     {S::disconnected, 3}}));
}

// The engine cancels a connect's token when a newer operation begins, before it reaches the
// service's disconnect: the connect ends at once, stops what it started, and says nothing.
TEST_F(WindowsVpnServiceTest, ACancelOfTheConnectsTokenEndsItAtOnceAndAnnouncesNothing) {
  make();
  const async::CancelToken token(7);
  const auto outcome = track(service->connect(vlessConfig(), token));
  // Puts the connect in the middle of its wait, after the first check at 2 s and long before the
  // deadline.
  advance(5s);
  ASSERT_FALSE(outcome->done);
  token.cancel();
  advance(250ms);
  ASSERT_TRUE(outcome->done);
  ASSERT_TRUE(outcome->error.has_value());
  EXPECT_EQ(outcome->error->code, QStringLiteral("CONNECT_CANCELLED"));
  // No disconnect was called, so this stop is the connect's own: with no newer run in place, it
  // has to clean up after itself.
  EXPECT_EQ(script.stops, 1);
  script.up = true;
  advance(40s, 1s);
  EXPECT_TRUE(states.empty());
  EXPECT_EQ(events, (std::vector<QString>{"connecting"}));
  EXPECT_FALSE(logged(QStringLiteral("TIMEOUT")));
}

// A reconnect reuses the configuration of the last connect. With none remembered it announces
// reconnecting and then an error, and starts nothing.
TEST_F(WindowsVpnServiceTest, Reconnect) {
  make();
  auto outcome = track(service->reconnect());
  advance(250ms);
  ASSERT_TRUE(outcome->done);
  EXPECT_EQ(outcome->error->code, QStringLiteral("NO_CONFIG"));
  EXPECT_EQ(states, (std::vector<S>{S::reconnecting, S::error}));
  EXPECT_EQ(service->lastError(), QStringLiteral("No previous config to reconnect with"));

  script.up = true;
  outcome = track(service->connect(vlessConfig()));
  advance(2s);
  ASSERT_TRUE(outcome->done);
  states.clear();
  outcome = track(service->reconnect());
  advance(3s);
  ASSERT_TRUE(outcome->done);
  EXPECT_FALSE(outcome->error.has_value());
  EXPECT_EQ(states, (std::vector<S>{S::reconnecting, S::disconnected, S::connected}));
  // One start for the connect and one for the second reconnect; the first reconnect added none.
  EXPECT_EQ(script.starts, 2);
}

// TearDown calls dispose() a second time on this service, so disposing twice has to be harmless.
TEST_F(WindowsVpnServiceTest, DisposeStopsAndDropsLaterReadings) {
  make();
  script.up = true;
  const auto outcome = track(service->connect(vlessConfig()));
  advance(2s);
  ASSERT_TRUE(outcome->done);
  std::vector<VpnStats> stats;
  auto statsSub = service->statsStream().listen([&](const VpnStats& s) { stats.push_back(s); });
  advance(1s, 1s);
  ASSERT_FALSE(stats.empty());
  EXPECT_EQ(stats.back(), (VpnStats{100, 200, 0ms}));
  service->dispose();
  advance(1s);
  EXPECT_EQ(script.stops, 1);
  EXPECT_TRUE(service->connectionState().isClosed());
  // The permission call needs neither the client nor the closed streams, so it still answers after
  // dispose().
  EXPECT_TRUE(runTask(service->requestVpnPermission()));
}

// The real tunnel client with the stand-in programs. The document's two local ports move to
// free ones so tests may run side by side.
class PortShiftingClient final : public TunnelClient {
 public:
  PortShiftingClient(LogListener log, StatusListener status, v2ray::V2rayClientSettings settings, time::Clock& clock,
                     int socksPort, int apiPort)
      : _inner(std::move(log), std::move(status), std::move(settings), clock),
        _socksPort(socksPort),
        _apiPort(apiPort) {}

  // Relies on the order of the generated document: inbound 0 is the local proxy and inbound 1 the
  // statistics API, whose port stands in two places that must agree. If the service reorders its
  // inbounds, these indexes must follow. This is a plain function that hands on the inner task, so
  // a document that is not valid JSON throws at the call itself.
  QCoro::Task<> startV2Ray(QString config, async::CancelToken run) override {
    auto document = nlohmann::json::parse(config.toStdString());
    document["inbounds"][0]["port"] = _socksPort;
    document["inbounds"][1]["port"] = _apiPort;
    document["inbounds"][1]["settings"]["port"] = _apiPort;
    return _inner.startV2Ray(QString::fromStdString(document.dump(2)), std::move(run));
  }
  QCoro::Task<> stopV2Ray() override { return _inner.stopV2Ray(); }
  [[nodiscard]] std::optional<QString> endedProgram() const override { return _inner.endedProgram(); }
  // Lets tests ask whether the client still holds each program, which the tunnel interface does
  // not tell.
  [[nodiscard]] v2ray::V2rayDesktopClient& client() { return _inner.client(); }

 private:
  V2rayTunnelClient _inner;
  int _socksPort;
  int _apiPort;
};

using zelk::testing::freeLoopbackPort;

// Uses real child processes, so output, exits and API answers arrive in real time while the
// service's waits follow the virtual clock; drive() keeps the two moving together.
class WindowsVpnServiceRealClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    dir = tmp.path();
    ASSERT_TRUE(QFile::link(ZELK_FAKE_XRAY, dir + "/xray"));
    ASSERT_TRUE(QFile::link(ZELK_FAKE_SINGBOX, dir + "/sing-box"));
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("ZELK_SOURCE_DIR") + "/v2ray_desktop_client/assets/tun.json",
                            dir + "/tun.json"));
    // QFile::copy carries the source's permissions over, so a read-only source tree would leave a
    // read-only file here.
    QFile::setPermissions(dir + "/tun.json", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    qputenv("FAKE_SINGBOX_RECORD", (dir + "/sing-box.record.jsonl").toUtf8());
  }

  void TearDown() override {
    if (service) {
      service->dispose();
    }
    // The condition is never true, so this always runs its 16 steps: 8 virtual seconds for the
    // stop's waits and about a quarter of a real second for the programs to exit.
    drive([] { return false; }, 8s, 500ms);
    service.reset();
    for (const char* knob : {"FAKE_XRAY_API_DELAY_MS", "FAKE_XRAY_STDOUT", "FAKE_SINGBOX_RECORD"}) {
      qunsetenv(knob);
    }
  }

  void make() {
    v2ray::V2rayClientSettings settings;
    settings.executableDirectory = [d = dir] { return fixedDirectory(d); };
    const int socks = freeLoopbackPort();
    const int api = freeLoopbackPort();
    // Must name the same port that PortShiftingClient writes into the document; otherwise the
    // client would query a port on which xray does not listen.
    settings.apiServer = QStringLiteral("127.0.0.1:%1").arg(api);
    WindowsVpnServiceSettings serviceSettings;
    // The directory is given twice because the service checks for xray by itself, while the client
    // looks up the programs it runs on its own.
    serviceSettings.executableDirectory = [d = dir] { return fixedDirectory(d); };
    auto factory = [this, settings, socks, api](TunnelClient::LogListener l, TunnelClient::StatusListener s) {
      auto made = std::make_unique<PortShiftingClient>(std::move(l), std::move(s), settings, clock, socks, api);
      client = made.get();
      return made;
    };
    service = std::make_unique<WindowsVpnService>(factory, serviceSettings, clock, log);
    stateSub = service->connectionState().listen([this](const S& s) { states.push_back(s); });
  }

  // Virtual time in small steps, with real time between them for the programs to answer.
  void drive(const std::function<bool()>& until, std::chrono::milliseconds limit,
             std::chrono::milliseconds step = 100ms) {
    // Asks the condition before each step, so it returns as soon as the goal is reached; callers
    // must check afterwards whether it was the goal or the limit. At the default step, 35 s is 350
    // rounds of 15 ms, some five real seconds at worst.
    for (std::chrono::milliseconds passed{0}; passed < limit && !until(); passed += step) {
      clock.advance(step);
      testing::pumpFor(15ms);
    }
  }

  [[nodiscard]] bool logged(const QString& text) const {
    return std::any_of(log.lines().begin(), log.lines().end(), [&](const QString& l) { return l.contains(text); });
  }

  time::VirtualClock clock;
  app::DebugLogService log{[this] { return clock.now(); }};
  QTemporaryDir tmp;
  QString dir;
  PortShiftingClient* client = nullptr;
  std::unique_ptr<WindowsVpnService> service;
  std::vector<S> states;
  async::Subscription stateSub;
};

TEST_F(WindowsVpnServiceRealClientTest, ConnectsAndDisconnects) {
  make();
  auto outcome = track(service->connect(vlessConfig()));
  // The limit lies beyond the 30 s deadline, so a connect that fails to come up still ends with an
  // error that the next checks can print.
  drive([&] { return outcome->done; }, 35s);
  ASSERT_TRUE(outcome->done);
  ASSERT_FALSE(outcome->error.has_value()) << outcome->error->toString().toStdString();
  EXPECT_TRUE(logged(QStringLiteral("xray API responded after")));
  EXPECT_TRUE(client->client().holdsXray());
  EXPECT_TRUE(client->client().holdsSingBox());
  EXPECT_EQ(states.front(), S::connected);

  states.clear();
  outcome = track(service->disconnect());
  drive([&] { return outcome->done; }, 5s);
  ASSERT_TRUE(outcome->done);
  EXPECT_FALSE(outcome->error.has_value());
  testing::pumpFor(10ms);
  EXPECT_EQ(states, (std::vector<S>{S::disconnecting, S::disconnected, S::disconnected}));
  EXPECT_FALSE(client->client().holdsXray());
  EXPECT_FALSE(client->client().holdsSingBox());
}

TEST_F(WindowsVpnServiceRealClientTest, ASingBoxThatCannotStartFailsTheConnectAndStopsXray) {
  qputenv("FAKE_SINGBOX_EXIT_AT_ONCE", "1");
  make();
  const auto outcome = track(service->connect(vlessConfig()));
  drive([&] { return outcome->done; }, 35s);
  // Cleared before the first ASSERT, since a failing one leaves the test at once and would pass
  // the setting on to later tests.
  qunsetenv("FAKE_SINGBOX_EXIT_AT_ONCE");
  ASSERT_TRUE(outcome->done);
  ASSERT_TRUE(outcome->error.has_value());
  EXPECT_EQ(outcome->error->code, QStringLiteral("CONNECT_FAILED"));
  EXPECT_TRUE(outcome->error->message.startsWith(QStringLiteral("Failed to connect: sing-box exited with code 1")))
      << outcome->error->message.toStdString();
  EXPECT_TRUE(outcome->error->message.endsWith(QStringLiteral("FATAL[0000] fake sing-box: exiting at once")))
      << outcome->error->message.toStdString();
  EXPECT_TRUE(logged(QStringLiteral("[xray] [sing-box] failed: sing-box exited with code 1")));
  testing::pumpFor(10ms);
  EXPECT_EQ(states, (std::vector<S>{S::error}));
  // xray had started properly, yet it must not be left running when its partner fails.
  EXPECT_FALSE(client->client().holdsXray());
  EXPECT_FALSE(client->client().holdsSingBox());
  EXPECT_FALSE(logged(QStringLiteral("Connected!")));
}

TEST_F(WindowsVpnServiceRealClientTest, WithoutXrayNothingStarts) {
  ASSERT_TRUE(QFile::remove(dir + "/xray"));
  make();
  const auto outcome = track(service->connect(vlessConfig()));
  drive([&] { return outcome->done; }, 5s);
  ASSERT_TRUE(outcome->done);
  ASSERT_TRUE(outcome->error.has_value());
  EXPECT_EQ(outcome->error->code, QStringLiteral("XRAY_MISSING"));
  EXPECT_EQ(outcome->error->message, QStringLiteral("xray.exe NOT FOUND at ") + dir + QStringLiteral("/xray"));
  testing::pumpFor(10ms);
  EXPECT_TRUE(states.empty());
  // The factory runs in the service's constructor, so `client` is set even though nothing was
  // started.
  EXPECT_FALSE(client->client().holdsXray());
  EXPECT_FALSE(client->client().holdsSingBox());
}

TEST_F(WindowsVpnServiceRealClientTest, TimesOutWhenXrayNeverAnswersAndStopsIt) {
  // Ten minutes of real time, far more than the few real seconds this test takes to cover its 30
  // virtual ones, so the API cannot answer by chance.
  qputenv("FAKE_XRAY_API_DELAY_MS", "600000");
  qputenv("FAKE_XRAY_STDOUT", "transport: dial tcp 203.0.113.9:443: connection refused");
  make();
  const auto outcome = track(service->connect(vlessConfig()));
  drive([&] { return outcome->done; }, 40s, 250ms);
  ASSERT_TRUE(outcome->done);
  ASSERT_TRUE(outcome->error.has_value());
  EXPECT_EQ(outcome->error->code, QStringLiteral("CONNECTION_TIMEOUT"));
  // The client hands over its output in chunks; the last one naming an error is quoted.
  EXPECT_TRUE(outcome->error->message.startsWith(QStringLiteral("VPN timed out. Last xray error: ")));
  // Only the start and the end are compared, because a chunk of output may hold other text before
  // the line in question.
  EXPECT_TRUE(outcome->error->message.endsWith(QStringLiteral("dial tcp 203.0.113.9:443: connection refused")))
      << outcome->error->message.toStdString();
  EXPECT_TRUE(logged(QStringLiteral("Waiting for xray API... 2s elapsed")));
  EXPECT_TRUE(logged(QStringLiteral("Timed out after 30s")));
  testing::pumpFor(10ms);
  EXPECT_EQ(states, (std::vector<S>{S::error}));
  EXPECT_FALSE(client->client().holdsXray());
  EXPECT_FALSE(client->client().holdsSingBox());
}

}  // namespace
}  // namespace zelk::vpn
